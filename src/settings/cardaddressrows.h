#pragma once
// Rows of the UI text table that say why the card editor refuses an address. One constant per
// row, so that a renumbering is one edit here.
namespace cardaddressrows {
constexpr int kRowAddressCannotWork = 927;  // "The address %1 cannot be used: ... network or broadcast ..."
constexpr int kRowGatewayCannotWork = 928;  // "The gateway %1 cannot be used: ... the card's own address ..."
constexpr int kRowDnsCannotWork = 929;      // "The DNS server %1 cannot be used: it is a multicast address"
}  // namespace cardaddressrows
