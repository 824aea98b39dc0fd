/*
 * Packs and unpacks H.264 bitstream fields and frames NAL units. BitWriter gathers bits most
 * significant first into a byte vector. BitReader reads them back from an unescaped RBSP and
 * latches a failure flag instead of reading past the end. splitAnnexB, unescapeRbsp and appendNal
 * convert between Annex-B byte streams and RBSP, and the spans splitAnnexB returns point into the
 * caller's buffer.
 */
#include "h264_bits.h"

#include <cstdint>

namespace camsim {

// Each full byte is flushed at once, so m_bits stays in 0..7 between calls.
void BitWriter::u(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
        m_acc = (m_acc << 1) | ((value >> i) & 1);
        if (++m_bits == 8) {
            m_out.push_back(uint8_t(m_acc));
            m_acc = 0;
            m_bits = 0;
        }
    }
}

void BitWriter::ue(uint32_t value) {
    // Value 3 gives v = 4 and len = 2, so two zeros and then 100 are written as 00100. The 64-bit
    // sum keeps UINT32_MAX from wrapping to 0.
    uint64_t v = uint64_t(value) + 1;
    int len = 0;
    while ((v >> len) > 1)
        ++len;
    u(0, len);
    u(uint32_t(v), len + 1);
}

void BitWriter::se(int32_t value) {
    // Positive k maps to 2k-1, and zero or negative k maps to -2k: 1 gives 1, -1 gives 2, 2 gives
    // 3.
    ue(value > 0 ? uint32_t(2 * value - 1) : uint32_t(-2 * int64_t(value)));
}

void BitWriter::alignZero() {
    while (m_bits != 0)
        u(0, 1);
}

void BitWriter::trailingBits() {
    u(1, 1);
    alignZero();
}

void BitWriter::bytes(std::span<const uint8_t> raw) {
    m_out.insert(m_out.end(), raw.begin(), raw.end());
}

uint32_t BitReader::u(int bits) {
    uint32_t v = 0;
    for (int i = 0; i < bits; ++i) {
        // The position does not move, so every later read fails as well.
        if (m_pos >= m_in.size() * 8) {
            m_failed = true;
            return 0;
        }
        v = (v << 1) | ((m_in[m_pos >> 3] >> (7 - (m_pos & 7))) & 1);
        ++m_pos;
    }
    return v;
}

uint32_t BitReader::ue() {
    int zeros = 0;
    // A failed u(1) returns 0, so only the m_failed check ends this loop at the end of the data.
    while (u(1) == 0) {
        if (m_failed || ++zeros > 31) {
            m_failed = true;
            return 0;
        }
    }
    // For 00100, zeros is 2, so the result is 3 + 0 = 3.
    return ((1u << zeros) - 1) + u(zeros);
}

int32_t BitReader::se() {
    uint32_t k = ue();
    return (k & 1) ? int32_t((k + 1) / 2) : -int32_t(k / 2);
}

std::vector<NalUnit> splitAnnexB(std::span<const uint8_t> s) {
    std::vector<NalUnit> out;
    constexpr size_t kNone = SIZE_MAX;
    size_t i = 0, start = kNone;
    auto finish = [&](size_t end) {
        // Bytes before the first start code belong to no NAL unit and are dropped.
        if (start == kNone || end <= start) return;
        while (end > start && s[end - 1] == 0)
            --end; // trailing zero bytes belong to the next start code
        if (end <= start) return;
        NalUnit n;
        n.type = s[start] & 0x1F;
        n.refIdc = (s[start] >> 5) & 3;
        n.payload = s.subspan(start, end - start);
        out.push_back(n);
    };
    while (i + 3 <= s.size()) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            finish(i);
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    finish(s.size());
    return out;
}

std::vector<uint8_t> unescapeRbsp(std::span<const uint8_t> e) {
    std::vector<uint8_t> out;
    out.reserve(e.size());
    int zeros = 0;
    for (uint8_t b : e) {
        // The zero count restarts after a dropped 03, so 00 00 03 00 00 03 loses both 03 bytes.
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        out.push_back(b);
    }
    return out;
}

void appendNal(std::vector<uint8_t>& out, int refIdc, int type, std::span<const uint8_t> rbsp) {
    out.insert(out.end(), {0, 0, 0, 1, uint8_t((refIdc << 5) | type)});
    int zeros = 0;
    for (uint8_t b : rbsp) {
        // Any byte 00..03 that follows two zeros gets an 03 in front of it, so the escaped payload
        // never contains a start code.
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
}

} // namespace camsim
