// history.cpp - series per board and figure from the archive's values, their change points, the
// newest run's verdict, and the two printers.
#include <cmath>     // std::isfinite
#include <map>       // std::map
#include <nlohmann/json.hpp>
#include "history.h"
#include "suite_output.h"   // decimal_text
#include "suite_text.h"     // excerpt

namespace {

// Groups values that share a key, keeping their order.
template <typename Key, typename Item> void group_by(const std::vector<Item> &items, Key key,
                                                     std::vector<std::vector<const Item *>> &groups)
{
    for (const Item &item : items) {
        // A new group starts whenever the key differs from the first item of the last group, so
        // only adjacent equal keys merge. A key that comes back after another key opens a second
        // group.
        if (groups.empty() || key(*groups.back().front()) != key(item))
            groups.emplace_back();
        // The groups hold pointers into items, so they stay usable only while that vector is not
        // resized or destroyed.
        groups.back().push_back(&item);
    }
}

// Requires a non-empty list with each run's values adjacent, since it reads front() and collapses
// consecutive equal runs.
figure_history make_figure(const std::vector<const stored_value *> &values, const stored_run &newest)
{
    const stored_value &first = *values.front();
    // The judgement stays no_value unless the series' last point belongs to the board's newest
    // run.
    figure_history f{first.program, first.figure, first.label, first.unit, first.higher_is_better, {}, {},
                     newest_judgement::no_value, {newest_state::too_few, 0.0, 0.0, 1.0, newest_min_relative}, 0};
    // One point per run: the median of its valid repetitions.
    for (size_t i = 0; i < values.size();) {
        std::vector<double> reps;
        size_t j = i;
        // Repetitions of one run collapse into one point: values 10 and 12 of run r1, then 11 of
        // r2, give two points, r1 with median_of({10, 12}) and r2 with 11.
        for (; j < values.size() && values[j]->run == values[i]->run; ++j)
            reps.push_back(values[j]->value);
        f.points.push_back({values[i]->run, values[i]->date, median_of(reps)});
        i = j;
    }
    std::vector<double> series;
    for (const series_point &p : f.points)
        series.push_back(p.value);
    f.changes = find_change_points(series);
    // The newest run gave no value for this figure, so nothing is judged.
    if (f.points.back().run != newest.id)
        return f;
    f.judgement = newest_judgement::judged;
    const size_t last = f.points.size() - 1;
    size_t from = 0;
    // The baseline starts at the last listed change point not beyond the newest point. With ten
    // points and changes at 3 and 7, from is 7 and the newest value at 9 is judged against points
    // 7 and 8 only.
    for (const change_point &c : f.changes)
        if (c.index <= last)
            from = c.index;
    // The newest value itself is excluded. A change point at the last index leaves this empty, and
    // earlier becomes 0.
    const std::vector<double> earlier(series.begin() + static_cast<std::ptrdiff_t>(from),
                                      series.begin() + static_cast<std::ptrdiff_t>(last));
    f.earlier = earlier.size();
    f.newest = judge_newest(earlier, series[last], f.higher_is_better);
    return f;
}

// no_value is checked first because newest still holds its too_few default when nothing was
// judged.
const char *state_name(const figure_history &f)
{
    if (f.judgement == newest_judgement::no_value)
        return "no value";
    switch (f.newest.state) {
    case newest_state::regression:
        return "regression";
    case newest_state::no_change:
        return "no regression";
    case newest_state::too_few:
        break;
    }
    return "too few runs";
}

std::string fixed(double v, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::string ratio_text(double ratio)
{
    // A finite ratio prints as "x1.250". Any non-finite ratio prints as "from 0".
    return std::isfinite(ratio) ? "x" + fixed(ratio, 3) : "from 0";
}

nlohmann::json number_or_null(double v)
{
    // JSON has no NaN or infinity, so such values become null.
    return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr);
}

}  // namespace

lab_history make_history(const std::vector<stored_run> &runs, const std::vector<stored_value> &values,
                         const std::string &board)
{
    // regression stays false until some board's newest run regressed.
    lab_history h{{}, false};
    std::map<std::string, board_history> boards;
    for (const stored_run &r : runs) {
        // A non-empty board name keeps only that board's runs. Values of other boards are then
        // dropped at the lookup below.
        if (!board.empty() && r.board != board)
            continue;
        // try_emplace inserts only for a board's first run. Later runs just count and overwrite
        // newest.
        board_history &b = boards.try_emplace(r.board, board_history{r.board, 0, r, {}, false}).first->second;
        ++b.runs;
        // The list comes by date and id: the last run of a board is its newest.
        b.newest = r;
    }
    std::vector<std::vector<const stored_value *>> series;
    // The NUL separators keep ("ab", "c") apart from ("a", "bc"). group_by merges only adjacent
    // values, so values must arrive ordered by board, program and figure, with each run's values
    // together.
    group_by(values, [](const stored_value &v) { return v.board + '\0' + v.program + '\0' + v.figure; }, series);
    for (const auto &s : series) {
        const auto at = boards.find(s.front()->board);
        // Values of a board without a listed run, or filtered out above, are skipped.
        if (at == boards.end())
            continue;
        board_history &b = at->second;
        b.figures.push_back(make_figure(s, b.newest));
        if (b.figures.back().judgement == newest_judgement::judged &&
            b.figures.back().newest.state == newest_state::regression)
            b.regression = true;
    }
    // The map orders boards by name, so both printers list them alphabetically.
    for (auto &[name, b] : boards) {
        h.regression = h.regression || b.regression;
        h.boards.push_back(std::move(b));
    }
    return h;
}

void write_history_text(FILE *out, const lab_history &history)
{
    size_t regressed = 0;
    for (const board_history &b : history.boards) {
        std::fprintf(out, "board %s: %zu run%s, newest %s (%s, %s)%s\n", excerpt(b.board).c_str(), b.runs,
                     b.runs == 1 ? "" : "s", b.newest.date.c_str(), b.newest.id.c_str(), b.newest.verdict.c_str(),
                     b.regression ? ": REGRESSION" : "");
        regressed += b.regression ? 1 : 0;
        for (const figure_history &f : b.figures) {
            std::fprintf(out, "  %s %s (%s%s%s): %zu run%s\n", f.program.c_str(), excerpt(f.figure).c_str(),
                         f.unit.c_str(), f.unit.empty() ? "" : ", ", f.higher_is_better ? "higher is better" : "lower is better",
                         f.points.size(), f.points.size() == 1 ? "" : "s");
            std::fprintf(out, "    values:");
            for (const series_point &p : f.points)
                std::fprintf(out, " %s", decimal_text(p.value).c_str());
            std::fprintf(out, "\n");
            for (const change_point &c : f.changes) {
                // Change indices refer to positions in points, one per run.
                const series_point &p = f.points[c.index];
                std::fprintf(out, "    change at %s (run %s): %s, p = %s\n", p.date.c_str(), p.run.c_str(),
                             ratio_text(c.ratio).c_str(), fixed(c.p, 3).c_str());
            }
            if (f.judgement == newest_judgement::no_value) {
                std::fprintf(out, "    newest: no valid value in the newest run\n");
                continue;
            }
            const double newest = f.points.back().value;
            // Judged, but the newest point is the first of its segment, so there is no baseline.
            if (f.earlier == 0) {
                std::fprintf(out, "    newest: %s: no earlier run to judge it against\n", decimal_text(newest).c_str());
                continue;
            }
            // Only non-negative changes get an explicit "+", since negative ones print their own
            // minus. Change and floor are fractions shown as percentages.
            std::fprintf(out, "    newest: %s against %s (median of %zu run%s before it): %s%s %%, p = %s, floor %s %%: %s\n",
                         decimal_text(newest).c_str(), decimal_text(f.newest.baseline).c_str(), f.earlier,
                         f.earlier == 1 ? "" : "s", f.newest.change >= 0.0 ? "+" : "",
                         fixed(100.0 * f.newest.change, 1).c_str(), fixed(f.newest.p, 3).c_str(),
                         fixed(100.0 * f.newest.floor, 1).c_str(),
                         f.newest.state == newest_state::too_few
                             ? ("too few runs to judge (" + std::to_string(newest_min_points) + " needed)").c_str()
                             : state_name(f));
        }
    }
    // The summary counts boards, not figures: one regressed figure marks its whole board.
    if (regressed == 0)
        std::fprintf(out, "no regression in the newest run of %zu board%s\n", history.boards.size(),
                     history.boards.size() == 1 ? "" : "s");
    else
        std::fprintf(out, "regression in the newest run of %zu of %zu board%s\n", regressed, history.boards.size(),
                     history.boards.size() == 1 ? "" : "s");
}

void write_history_json(FILE *out, const lab_history &history)
{
    using nlohmann::json;
    json doc;
    // nlohmann's default object sorts keys, so "boards" comes first and the other top-level keys
    // follow it in the tail of the dump.
    doc["schema_version"] = history_schema_version;
    doc["settings"] = {{"change_min_points", change_min_points},
                       {"change_min_segment", change_min_segment},
                       {"change_permutations", change_permutations},
                       {"change_alpha", change_alpha},
                       {"change_min_relative", change_min_relative},
                       {"newest_alpha", newest_alpha},
                       {"newest_min_relative", newest_min_relative},
                       {"newest_noise_factor", newest_noise_factor},
                       {"newest_min_runs", newest_min_points}};
    doc["regression"] = history.regression;
    // The document is written board by board, each indented as within the whole, so that a long
    // history never stands in memory as one tree.
    doc["boards"] = json::array();
    // Invalid UTF-8 in strings is replaced rather than throwing.
    const std::string whole = doc.dump(2, ' ', false, json::error_handler_t::replace);
    // The placeholder `"boards": []` is 12 characters long. at + 11 keeps everything up to and
    // including '[', and at + 12 later resumes just after ']'.
    const size_t at = whole.find("\"boards\": []");
    std::fprintf(out, "%s", whole.substr(0, at + 11).c_str());
    bool first_board = true;
    for (const board_history &b : history.boards) {
        json figures = json::array();
        for (const figure_history &f : b.figures) {
            json series = json::array();
            for (const series_point &p : f.points)
                series.push_back({{"run", p.run}, {"date", p.date}, {"value", number_or_null(p.value)}});
            json changes = json::array();
            for (const change_point &c : f.changes)
                changes.push_back({{"index", c.index},
                                   {"run", f.points[c.index].run},
                                   {"date", f.points[c.index].date},
                                   {"ratio", number_or_null(c.ratio)},
                                   {"p", c.p}});
            json newest = {{"verdict", state_name(f)}};
            // Value, baseline and change are written only for judged figures. The verdict alone
            // appears for no_value.
            if (f.judgement == newest_judgement::judged) {
                newest["value"] = number_or_null(f.points.back().value);
                newest["baseline"] = number_or_null(f.newest.baseline);
                newest["baseline_runs"] = f.earlier;
                newest["change"] = number_or_null(f.newest.change);
                newest["p"] = f.newest.p;
                newest["floor"] = number_or_null(f.newest.floor);
            }
            figures.push_back({{"program", f.program},
                               {"figure", f.figure},
                               {"label", f.label},
                               {"unit", f.unit},
                               {"higher_is_better", f.higher_is_better},
                               {"series", series},
                               {"change_points", changes},
                               {"newest", newest}});
        }
        const json board = {{"board", b.board},
                            {"runs", b.runs},
                            {"newest", {{"id", b.newest.id}, {"date", b.newest.date}, {"verdict", b.newest.verdict}}},
                            {"regression", b.regression},
                            {"figures", figures}};
        // Each board dumps at indent 2 from column 0. It is shifted by four spaces to sit inside
        // the array under a top-level key indented by two.
        std::string text = board.dump(2, ' ', false, json::error_handler_t::replace);
        std::string indented = "    ";
        // A space is added after every newline, including the last one, so every line of the board
        // shares the same shift.
        for (const char c : text) {
            indented += c;
            if (c == '\n')
                indented += "    ";
        }
        // Every board after the first is preceded by a comma. Each board starts on its own line.
        std::fprintf(out, "%s\n%s", first_board ? "" : ",", indented.c_str());
        first_board = false;
    }
    // With no boards the array closes straight after '[' as "[]". Otherwise ']' goes on its own
    // line at the key's indent, followed by the rest of the whole document.
    std::fprintf(out, "%s]%s\n", first_board ? "" : "\n  ", whole.substr(at + 12).c_str());
}
