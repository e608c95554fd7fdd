// Calls into game areas that have not landed yet go through stand-ins that
// keep the owner's name and signature (one file of them per owning area,
// e.g. game/flight/stand_ins.cpp). Each stand-in reports its call here: the
// first call of each name is logged once ("<name>: stand-in until the
// <owner> lands"), and when an observer is installed (tests do this) it sees
// every call's name and argument words in order and gives the answer the
// stand-in returns. Without an observer every stand-in answers 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace tavo::game {

// Answers one stand-in call; floats travel as their bit patterns.
using NeighbourObserver = std::uint32_t (*)(void* context, const char* name, const std::uint32_t* args,
                                            std::size_t count);

// Installs (or with nullptr removes) the one observer of all stand-in calls.
void SetNeighbourObserver(NeighbourObserver observer, void* context);

// Reports one call of a stand-in for `owner`'s function `name`; returns the
// observer's answer, or 0 without an observer.
std::uint32_t StandInCall(const char* name, const char* owner, std::initializer_list<std::uint32_t> args = {});
// The same for a stand-in whose answer without an observer is `fallback`
// (what lets the program go on where 0 would wait forever).
std::uint32_t StandInCallOr(std::uint32_t fallback, const char* name, const char* owner,
                            std::initializer_list<std::uint32_t> args = {});

}  // namespace tavo::game
