#pragma once
// Fixed-point decimal with four places: the stored integer is the value x 10000.
// Report coordinates, magnitudes, depths and intensities are held this way so that
// "38.1" read from a telegram is exactly 38.1 and prints back as "38.1".

#include <QString>
#include <cstdint>
#include <optional>

class Currency {
public:
    static constexpr int64_t kScale = 10000;

    constexpr Currency() = default;
    static constexpr Currency FromRaw(int64_t raw) { Currency c; c.m_raw = raw; return c; }
    static constexpr Currency FromInt(int64_t v) { return FromRaw(v * kScale); }
    // Nearest fourth decimal, halves away from zero.
    static Currency FromDouble(double v);
    // Exact decimal text -> value, rounded to the fourth decimal (halves away from zero).
    // Accepts surrounding blanks, a sign, digits with at most one '.'; nothing else.
    static std::optional<Currency> Parse(const QString& text);
    // Parse, or 0 when the text is not a number.
    static Currency ParseOrZero(const QString& text) { return Parse(text).value_or(Currency()); }

    constexpr int64_t Raw() const { return m_raw; }
    double ToDouble() const { return double(m_raw) / kScale; }
    // Whole part, truncated toward zero.
    constexpr int64_t Trunc() const { return m_raw / kScale; }

    // "%W.Pf"-style formatting done on the fixed-point value: P decimals (0..4),
    // rounded half away from zero, left-padded with blanks to at least W characters.
    QString Format(int decimals, int width = 0) const;
    // Shortest exact decimal text ("38.1", "10", "-0.0001").
    QString ToString() const;

    Currency operator+(Currency o) const { return FromRaw(m_raw + o.m_raw); }
    Currency operator-(Currency o) const { return FromRaw(m_raw - o.m_raw); }
    Currency operator-() const { return FromRaw(-m_raw); }
    // Division by a whole number, rounded half away from zero to the fourth decimal.
    Currency DivInt(int64_t d) const;
    auto operator<=>(const Currency&) const = default;
    bool operator==(const Currency&) const = default;

private:
    int64_t m_raw = 0;
};
