// suite_results.h - the aggregation of repeated runs, with the records and the loader it works on.
#pragma once
#include <vector>          // std::vector
#include "load_results.h"  // the loader's interface
#include "records.h"       // suite_results, metric
#include "stats.h"         // describe and the other statistics of repeated runs

// The figures of the rows of instances that come from several runs of one repetition, added to
// those runs: veskrane's scaling (the all-context rate over the one-context rate, carried by the
// all-context run) and the all-core sum of each of memrate's single figures (carried by the first
// core's run). Each is given only when every run it comes from is valid.
void add_instance_figures(suite_results &results);

// Fills results.metrics from results.runs.
void aggregate(suite_results &results);

// True when every program of the folder produced a valid result.
bool all_valid(const suite_results &results);
