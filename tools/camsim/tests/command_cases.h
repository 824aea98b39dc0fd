// The command exchanges every camsim test checks, byte for byte: each case
// is a fresh camera (from its description) and a list of requests, each with
// the exact replies expected (none for a refused or unanswered request).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace camsim::test {

using Bytes = std::vector<uint8_t>;

struct Reply {
    uint32_t code;
    Bytes payload;
};

struct Step {
    int session; // 0 or 1: two viewers of the same camera
    uint32_t code;
    Bytes payload;
    std::vector<Reply> replies;
};

struct CommandCase {
    std::string name;
    std::string camera; // description without the uid
    std::vector<Step> steps;
};

std::vector<CommandCase> commandCases();

// Little-endian int32 values, back to back.
Bytes ints(std::initializer_list<int32_t> values);
Bytes loginPayload(const std::string& password);

} // namespace camsim::test
