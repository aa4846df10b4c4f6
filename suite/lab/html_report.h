// html_report.h - one self-contained HTML report over many results folders: board cards, a fleet
// table against a baseline board, and charts drawn by gnuplot as inline SVG.
#pragma once
#include <cstdio>        // FILE
#include <string>        // std::string
#include <string_view>   // std::string_view
#include <vector>        // std::vector
#include "suite_results.h"

// A change point found in one board's history of one figure, marked on its history chart.
struct html_change {
    std::string board, figure;
    std::string date;        // the first run of the new level, as the context's date
    double ratio;            // new level / old level
};

struct html_options {
    std::string baseline;              // board whose figures the fleet table divides by; empty: the first
    std::vector<html_change> changes;  // change points to mark (from the history of an archive)
};

// Text from a board made safe inside HTML text and attribute values.
std::string html_escape(std::string_view text);

// Writes the whole report. Returns an empty string, or a one-line fault (gnuplot missing or failing,
// no folder given); nothing is written to out then.
std::string write_html_report(FILE *out, const std::vector<suite_results> &folders, const html_options &options);
