// history.h - the history of every board's figures: one point per stored run, the change points
// of each series and the verdict on the board's newest run; as text and as JSON.
#pragma once
#include <cstdio>    // FILE
#include <string>    // std::string
#include <vector>    // std::vector
#include "archive.h"
#include "changepoint.h"

// Version of the JSON layout of the history; raised whenever a field changes meaning or disappears.
constexpr int history_schema_version = 1;

// One stored run's value of a figure: the median of its valid repetitions.
struct series_point {
    std::string run, date;
    double value;
};

enum class newest_judgement { no_value, judged };

struct figure_history {
    std::string program, figure, label, unit;
    bool higher_is_better;
    std::vector<series_point> points;     // by date, then id
    std::vector<change_point> changes;
    newest_judgement judgement;            // whether the board's newest run has a value
    newest_verdict newest;
    size_t earlier;                        // the points of the segment the newest is judged against
};

struct board_history {
    std::string board;
    size_t runs;          // stored runs of the board, valid or not
    stored_run newest;
    std::vector<figure_history> figures;
    bool regression;
};

struct lab_history {
    std::vector<board_history> boards;
    bool regression;
};

// The history of the runs and figures of an archive; board and figure select when not empty.
lab_history make_history(const std::vector<stored_run> &runs, const std::vector<stored_value> &values,
                         const std::string &board);

void write_history_text(FILE *out, const lab_history &history);
void write_history_json(FILE *out, const lab_history &history);
