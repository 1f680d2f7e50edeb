#pragma once
// Rows of the UI text table that say which polarity drives the outputs and reads the inputs when
// the start finds no set-up the operator taught.
namespace polarityrows {
constexpr int kRowPolarityKept = 952;     // "the outputs keep the polarity of the set-up saved last"
constexpr int kRowPolarityShipped = 953;  // "no output polarity is kept: the outputs take the shipped set-up's"
constexpr int kRowInputPolarityKept = 956;     // "the inputs keep the polarity of the set-up saved last"
constexpr int kRowInputPolarityShipped = 957;  // "no input polarity is kept: the inputs take the shipped set-up's"
}  // namespace polarityrows
