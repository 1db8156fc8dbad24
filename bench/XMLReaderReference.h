// The reference several benchmarks measure against: the XML reader building
// its tree over a whole document.
#pragma once

#include "common/QBXMLParser.h"

#include <QByteArray>
#include <benchmark/benchmark.h>

inline void readWithXMLReader(benchmark::State& state, const QByteArray& document)
{
    for (auto _ : state) {
        auto parser = QBXMLParser::parse(document);
        if (!parser)
            state.SkipWithError("XML reader failed");
        benchmark::DoNotOptimize(parser.get());
    }
}
