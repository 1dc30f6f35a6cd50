#pragma once

#include <cstddef>
#include <cstdint>

// Reads the fuzzer's bytes from the front; past the end every value is 0.
class Input
{
public:
    Input(const uint8_t *p_Data, size_t p_Size) : m_pData(p_Data), m_Size(p_Size) {}

    bool atEnd() const { return m_At >= m_Size; }
    unsigned byte() { return m_At < m_Size ? m_pData[m_At++] : 0u; }
    int pick(int p_Count) { return int(byte() % unsigned(p_Count)); }
    bool flag() { return byte() & 1u; }

private:
    const uint8_t *m_pData;
    size_t m_Size;
    size_t m_At = 0;
};
