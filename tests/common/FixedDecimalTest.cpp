#include "common/FixedDecimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <locale.h>
#include <random>
#include <vector>

namespace {

// printf's "%.<precision>f" in the C locale.
QByteArray printfOf(double value, int precision)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const locale_t previous = uselocale(cLocale);
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.*f", precision, value);
    uselocale(previous);
    return QByteArray(buffer);
}

} // namespace

// Every value the formatter takes must come out as printf's text, appended
// after what the buffer held; the values are drawn over its whole range, with
// values next to ties, exact ties and the ends of the range.
TEST(FixedDecimalTest, TakenValuesAreWrittenAsPrintfWritesThem)
{
    std::vector<double> values{0.0, -0.0, 0.5, 1.5, 2.5, -2.5, 0.125, 0.375, 2.675, 1.005, 0.995, 99.995, 1e-7,
                               -5e-7, std::ldexp(1.0, -40), -std::ldexp(1.0, -40), std::nextafter(1e15, 0.0),
                               -std::nextafter(1e15, 0.0), 123456789.125, 1e14 + 0.125, 0.1, 0.3, 511.99999999};
    std::mt19937_64 random(20261224);
    for (int i = 0; i < 20000; ++i) {
        // Any mantissa at any scale the formatter takes.
        const int exponent = int(random() % 90) - 40;
        const double v = std::ldexp(double(random() >> 11), exponent - 53);
        if (v < 1e15 && v >= std::ldexp(1.0, -40)) {
            values.push_back(random() % 2 ? -v : v);
            // Coordinates are floats written as doubles.
            const double f = double(float(v));
            if (f < 1e15 && f >= std::ldexp(1.0, -40))
                values.push_back(f);
        }
        // Next to a half of the last decimal (a decimal half is no binary
        // one), and binary halves, which printf rounds to even.
        const int ties = int(random() % 10);
        values.push_back((double(qint64(random() % 2000000) - 1000000) + 0.5) / std::pow(10.0, ties));
        values.push_back(double(qint64(random() % 2000) - 1000) / 1024.0);
    }
    for (int precision = 0; precision <= 9; ++precision) {
        for (const double v : values) {
            QByteArray out("x=");
            ASSERT_TRUE(appendFixedDecimal(out, v, precision)) << precision << " of " << v;
            ASSERT_EQ(out, "x=" + printfOf(v, precision)) << precision << " of " << v;
        }
    }
}

// What the formatter declines it leaves to the caller, appending nothing.
TEST(FixedDecimalTest, DeclinedValuesAppendNothing)
{
    struct Case {
        double value;
        int precision;
    };
    const Case cases[] = {
        {1.0, 10},
        {1.0, -1},
        {1e15, 2},
        {-1e15, 2},
        {1e300, 2},
        {std::nextafter(std::ldexp(1.0, -40), 0.0), 9},
        {4.9e-324, 2},
        {std::numeric_limits<double>::infinity(), 2},
        {-std::numeric_limits<double>::infinity(), 2},
        {std::nan(""), 2},
    };
    for (const Case& c : cases) {
        QByteArray out("kept");
        EXPECT_FALSE(appendFixedDecimal(out, c.value, c.precision)) << c.value << " " << c.precision;
        EXPECT_EQ(out, "kept") << c.value << " " << c.precision;
    }
}
