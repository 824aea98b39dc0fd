// Bit-level reading and writing of H.264 syntax (Exp-Golomb codes) and the
// NAL unit framing with emulation prevention.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace camsim {

class BitWriter {
  public:
    void u(uint32_t value, int bits);
    void ue(uint32_t value);
    void se(int32_t value);
    void alignZero();
    void trailingBits(); // rbsp_stop_one_bit, then zeros to the byte boundary
    bool aligned() const { return m_bits == 0; }
    void bytes(std::span<const uint8_t> raw); // only when aligned
    const std::vector<uint8_t>& data() const { return m_out; }

  private:
    std::vector<uint8_t> m_out;
    uint32_t m_acc = 0;
    int m_bits = 0;
};

class BitReader {
  public:
    explicit BitReader(std::span<const uint8_t> rbsp) : m_in(rbsp) {}
    uint32_t u(int bits);
    uint32_t ue();
    int32_t se();
    bool failed() const { return m_failed; }

  private:
    std::span<const uint8_t> m_in;
    size_t m_pos = 0; // in bits
    bool m_failed = false;
};

struct NalUnit {
    int type = 0;
    int refIdc = 0;
    std::span<const uint8_t> payload; // with the header byte, still escaped
};

// Splits an Annex-B byte stream at its start codes.
std::vector<NalUnit> splitAnnexB(std::span<const uint8_t> stream);
std::vector<uint8_t> unescapeRbsp(std::span<const uint8_t> escaped);
// Appends a four-byte start code, the NAL header and the escaped RBSP.
void appendNal(std::vector<uint8_t>& out, int refIdc, int type, std::span<const uint8_t> rbsp);

} // namespace camsim
