// instances.cpp - the figures of the rows of instances that come from several runs of one
// repetition: veskrane's scaling from one context to all, and memrate's all-core sums.
#include <cmath>        // std::isfinite
#include <cstdint>      // int32_t
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <vector>       // std::vector
#include "programs.h"       // find_program: memrate's single figures
#include "suite_results.h"

void add_instance_figures(suite_results &results)
{
    const program_info *memrate = find_program("memrate");
    for (int32_t rep = 1; rep <= results.repeats; ++rep) {
        program_run *one = nullptr, *all = nullptr;
        std::vector<program_run *> cores;
        bool cores_valid = true;
        for (program_run &run : results.runs) {
            if (run.rep != rep)
                continue;
            if (run.program == "veskrane-cpus" && run.instance == "one")
                one = &run;
            else if (run.program == "veskrane-cpus" && run.instance == "all")
                all = &run;
            else if (run.program == "memrate-cpus") {
                cores.push_back(&run);
                cores_valid = cores_valid && run.valid;
            }
        }
        auto value_of = [](const program_run &run, const std::string &id, double &value) {
            for (const sample &s : run.samples)
                if (s.id == id && std::isfinite(s.value)) {
                    value = s.value;
                    return true;
                }
            return false;
        };
        double rate_one = 0.0, rate_all = 0.0;
        if (one != nullptr && all != nullptr && one->valid && all->valid &&
            value_of(*one, "veskrane-one-iterations-per-sec", rate_one) &&
            value_of(*all, "veskrane-all-iterations-per-sec", rate_all) && rate_one > 0.0)
            all->samples.push_back({"veskrane-scaling", "all-context rate / one-context rate", "", true,
                                    rate_all / rate_one});
        if (cores.empty() || !cores_valid || memrate == nullptr)
            continue;
        // The sum of each single figure over the cores, where every core gives it.
        for (const std::string_view id : memrate->figures) {
            const std::string tail(id.substr(memrate->name.size()));
            double sum = 0.0;
            bool every = true;
            const sample *first = nullptr;
            for (const program_run *run : cores) {
                double v = 0.0;
                every = every && value_of(*run, "memrate-" + run->instance + tail, v);
                sum += v;
            }
            for (const sample &s : cores.front()->samples)
                if (s.id == "memrate-" + cores.front()->instance + tail)
                    first = &s;
            if (every && first != nullptr)
                cores.front()->samples.push_back({"memrate-all" + tail, "all cores: " + first->label, first->unit,
                                                  first->higher_is_better, sum});
        }
    }
}
