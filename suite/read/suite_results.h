// suite_results.h - the aggregation of repeated runs, with the records and the loader it works on.
#pragma once
#include <vector>          // std::vector
#include "load_results.h"  // the loader's interface
#include "records.h"       // suite_results, metric
#include "stats.h"         // describe and the other statistics of repeated runs

// Fills results.metrics from results.runs.
void aggregate(suite_results &results);

// True when every program of the folder produced a valid result.
bool all_valid(const suite_results &results);
