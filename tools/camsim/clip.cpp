/*
 * Cuts an Annex-B H.264 file into access units that a camera can loop. splitNals finds each NAL
 * unit with its type and whether it starts a picture; startsUnit decides where the next access
 * unit begins; loadClip gathers NAL units into units, keeps the SPS and PPS seen before the first
 * slice, and puts them in front of any key frame that has no SPS of its own. ClipCursor then walks
 * the shared unit list and wraps to the start at the end.
 */
#include "clip.h"

#include <fstream>
#include <iterator>

namespace camsim {
namespace {

constexpr int kNalSlice = 1, kNalIdr = 5, kNalSei = 6, kNalSps = 7, kNalPps = 8, kNalAud = 9;

struct Nal {
    size_t begin = 0, end = 0; // start code included
    int type = 0;
    bool firstSliceOfPicture = false;
};

// The NAL units of an Annex-B byte stream, each with its start code.
std::vector<Nal> splitNals(const Bytes& b) {
    std::vector<Nal> nals;
    size_t i = 0;
    const auto startCodeAt = [&](size_t at) {
        return at + 2 < b.size() && b[at] == 0 && b[at + 1] == 0 && b[at + 2] == 1;
    };
    while (i < b.size() && !startCodeAt(i))
        ++i;
    while (i < b.size()) {
        Nal nal;
        // A zero just before 00 00 01 makes a four-byte start code, so it is counted in this unit,
        // not the one before.
        nal.begin = i > 0 && b[i - 1] == 0 ? i - 1 : i;
        const size_t header = i + 3;
        size_t j = header;
        while (j < b.size() && !startCodeAt(j))
            ++j;
        // For the same reason, a zero just before the next start code belongs to that code and is
        // cut from this unit.
        nal.end = j < b.size() && b[j - 1] == 0 ? j - 1 : j;
        if (header < b.size()) {
            // The low five bits of the header byte are nal_unit_type.
            nal.type = b[header] & 0x1F;
            // first_mb_in_slice is ue(v): 0 is the single bit 1.
            nal.firstSliceOfPicture = header + 1 < b.size() && (b[header + 1] & 0x80) != 0;
        }
        nals.push_back(nal);
        i = j;
    }
    return nals;
}

// A new unit begins only once the current one holds a slice, at a delimiter, parameter set or SEI,
// or at a slice whose first_mb_in_slice is 0; before that, such NAL units join the current unit.
bool startsUnit(const Nal& nal, bool unitHasSlice) {
    if (!unitHasSlice) return false;
    if (nal.type == kNalAud || nal.type == kNalSps || nal.type == kNalPps || nal.type == kNalSei) return true;
    return (nal.type == kNalSlice || nal.type == kNalIdr) && nal.firstSliceOfPicture;
}

} // namespace

std::shared_ptr<const Clip> loadClip(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read clip " + path;
        return nullptr;
    }
    const Bytes bytes{std::istreambuf_iterator<char>(in), {}};
    auto clip = std::make_shared<Clip>();
    Bytes parameterSets;
    Clip::Unit unit;
    bool unitHasSlice = false, unitHasSps = false;
    const auto finish = [&] {
        // Until the unit holds a slice, nothing is closed, so the NAL units gathered so far stay
        // in it.
        if (!unitHasSlice) return;
        if (unit.key && !unitHasSps)
            unit.bytes.insert(unit.bytes.begin(), parameterSets.begin(), parameterSets.end());
        // Frames before the first key frame cannot be shown: left out.
        if (unit.key || !clip->units.empty()) clip->units.push_back(std::move(unit));
        unit = {};
        unitHasSlice = unitHasSps = false;
    };
    for (const Nal& nal : splitNals(bytes)) {
        if (startsUnit(nal, unitHasSlice)) finish();
        const Bytes piece(bytes.begin() + long(nal.begin), bytes.begin() + long(nal.end));
        // Parameter sets are saved only while no unit has been kept and the current one holds no
        // slice yet.
        if ((nal.type == kNalSps || nal.type == kNalPps) && !unit.key && clip->units.empty() && !unitHasSlice)
            parameterSets.insert(parameterSets.end(), piece.begin(), piece.end());
        unitHasSps = unitHasSps || nal.type == kNalSps;
        unitHasSlice = unitHasSlice || nal.type == kNalSlice || nal.type == kNalIdr;
        unit.key = unit.key || nal.type == kNalIdr;
        unit.bytes.insert(unit.bytes.end(), piece.begin(), piece.end());
    }
    finish();
    // A clip whose SPS and PPS never came before its first slice is refused too.
    if (clip->units.empty() || parameterSets.empty()) {
        error = "clip " + path + " holds no key frame with SPS and PPS";
        return nullptr;
    }
    return clip;
}

const Bytes& ClipCursor::next(bool& key) {
    // Wrapping to index 0 lands on a key frame, because loadClip keeps no unit ahead of the first
    // key frame.
    if (m_next >= m_clip->units.size()) m_next = 0;
    const Clip::Unit& unit = m_clip->units[m_next++];
    key = unit.key;
    return unit.bytes;
}

void ClipCursor::forceKeyFrame() {
    // Steps back from the unit due next to the nearest key frame at or before it; with key frames
    // at 0 and 30 and next at 42, next becomes 30. Index 0 ends the walk.
    if (m_next >= m_clip->units.size()) m_next = 0;
    while (m_next > 0 && !m_clip->units[m_next].key)
        --m_next;
}

} // namespace camsim
