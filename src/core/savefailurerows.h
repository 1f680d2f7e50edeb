#pragma once
// UI text rows of writes of the operator's data that did not happen (the operator is told, the
// old state is kept) and of the start-up's notices of the changes that keep a journal here.
namespace SaveFailureRow {
constexpr int kRoisNotSaved = 909;         // "The areas of camera %1 could not be saved (the disk may be full): ..."
constexpr int kTemplateNotSaved = 910;     // "The template of camera %1 could not be saved (the disk may be full): ..."
constexpr int kResampleNotBegun = 911;     // "Resampling cannot begin (the disk may be full): ..."
constexpr int kResampleFinished = 912;     // "At start-up the interrupted resampling was completed: ..."
constexpr int kResampleUndone = 913;       // "At start-up the interrupted resampling was undone: ..."
constexpr int kLogDayFinished = 914;       // "At start-up the interrupted archive of the operation log of %1 was completed"
constexpr int kLogDayUndone = 915;         // "At start-up the interrupted archive of the operation log of %1 was undone: ..."
constexpr int kCameraOrderNotSaved = 916;  // "The camera order (SN.db) could not be saved: the cameras keep the order they had"
constexpr int kMaskNotSaved = 917;         // "The ignore mask of camera %1 could not be saved (the disk may be full)"
constexpr int kNetworkNotSaved = 918;      // "The network settings could not be saved: both card lists are as they were"
constexpr int kNetworkFinished = 919;      // "At start-up the interrupted change of the network settings was completed"
constexpr int kNetworkUndone = 920;        // "At start-up the interrupted change of the network settings was undone: ..."
constexpr int kLeftChangeQuestion = 921;   // "An interrupted change (%1 %2) is left: %3\r\nFinish or undo it now? ..."
constexpr int kLeftChangeFinished = 922;   // "The interrupted change (%1 %2) was completed"
constexpr int kLeftChangeUndone = 923;     // "The interrupted change (%1 %2) was undone"
}  // namespace SaveFailureRow
