// plot.h - the plot of the stride sweeps of a results folder, drawn through gnuplot.
#pragma once
#include <cstdint>       // int32_t
#include <string>        // std::string
#include "records.h"     // suite_results

// The block size in MiB of a figure of memrate's block-size sweep ("memrate-s8m-t3-memcpy" gives 8
// and the test "-t3-memcpy"), or 0.
int32_t sweep_size(const std::string &id, std::string &test);

// The gnuplot script that draws the sweeps of the program table into output (".svg" or ".png");
// empty when the folder holds no sweep.
std::string stride_plot_script(const suite_results &results, const std::string &output);

// Draws the sweeps through gnuplot into a new file. Returns an empty string on success or a one-line
// message; an existing file is never replaced.
std::string plot_strides(const suite_results &results, const std::string &output);
