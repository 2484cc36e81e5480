#pragma once
// Helpers of the fuzz targets: reading structured values off the fuzzer's bytes, and
// a check that stops the run (and so reports the input) when a property fails.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

// Reads values off the front of the input; past its end every value is zero/empty.
class Input {
public:
    Input(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_pos >= m_size; }
    size_t left() const { return m_size - m_pos; }

    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint16_t u16() { return uint16_t(byte() | byte() << 8); }
    uint32_t u32() { return uint32_t(u16()) | uint32_t(u16()) << 16; }
    int64_t i64() { return int64_t(uint64_t(u32()) | uint64_t(u32()) << 32); }

    // Up to max bytes (a length byte first).
    std::string bytes(size_t max) {
        const size_t n = std::min<size_t>(std::min<size_t>(byte(), max), left());
        std::string s(reinterpret_cast<const char *>(m_data + m_pos), n);
        m_pos += n;
        return s;
    }
    // Up to max UTF-16 code units, any values.
    std::u16string units(size_t max) {
        const size_t n = std::min<size_t>(byte(), max);
        std::u16string s;
        for (size_t i = 0; i < n && !empty(); ++i)
            s.push_back(char16_t(u16()));
        return s;
    }
    // The rest of the input.
    std::string rest() {
        std::string s(reinterpret_cast<const char *>(m_data + m_pos), m_size - m_pos);
        m_pos = m_size;
        return s;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

[[noreturn]] inline void fail(const char *what, const std::string &detail = {}) {
    std::fprintf(stderr, "property failed: %s %s\n", what, detail.c_str());
    std::abort();
}

inline void check(bool ok, const char *what, const std::string &detail = {}) {
    if (!ok)
        fail(what, detail);
}

inline std::string show(const QString &s) { return s.toUtf8().toStdString(); }

} // namespace fuzz
