// plot.cpp - memrate's stride sweeps drawn through gnuplot.
#include "plot.h"

#include <cerrno>          // errno
#include <cstdio>          // popen, pclose, std::fputs
#include <cstdint>         // int32_t
#include <cstdlib>         // std::system
#include <cstring>         // std::strerror
#include <fcntl.h>         // open
#include <sys/wait.h>      // WIFEXITED
#include <unistd.h>        // close, unlink
#include <string_view>     // std::string_view
#include "programs.h"      // suite_programs: the sweeps
#include "suite_output.h"  // decimal_text
#include "suite_text.h"    // read_results_file

// The block size in MiB of a figure of memrate's block-size sweep ("memrate-s8m-t3-memcpy" gives 8
// and the test "-t3-memcpy"), or 0.
int32_t sweep_size(const std::string &id, std::string &test)
{
    constexpr std::string_view prefix = "memrate-s";
    if (!id.starts_with(prefix))
        return 0;
    size_t at = prefix.size();
    int32_t size = 0;
    while (at < id.size() && id[at] >= '0' && id[at] <= '9' && size < 100000)
        size = size * 10 + (id[at++] - '0');
    if (at == prefix.size() || id.compare(at, 2, "m-") != 0)
        return 0;
    test = id.substr(at + 1);
    return size;
}

namespace {


// The block-size sweep as gnuplot data blocks and one plot command: rate against block size for the
// copy, memcpy, read and write tests; empty when the folder holds no sweep.
std::string block_sweep_plot(const suite_results &r, std::string &data)
{
    struct { const char *test, *title; } const lines[] = {
        {"-t2-copy", "copy"}, {"-t3-memcpy", "memcpy"}, {"-t5-read", "read"}, {"-t6-write", "write"},
    };
    std::string plots;
    for (const auto &line : lines) {
        std::string block;
        for (const metric &m : r.metrics) {
            std::string test;
            const int32_t size = sweep_size(m.id, test);
            if (size == 0 || test != line.test || m.values.empty())
                continue;
            block += std::to_string(size) + " " + decimal_text(m.median) + "\n";
        }
        if (block.empty())
            continue;
        data += std::string("$block_") + line.title + " << EOD\n" + block + "EOD\n";
        plots += std::string(plots.empty() ? "plot " : ", ") + "$block_" + line.title +
                 " using 1:2 with linespoints title '" + line.title + "'";
    }
    return plots;
}

}  // namespace

std::string stride_plot_script(const suite_results &r, const std::string &output)
{
    std::string data, plots;
    for (const program_info &program : suite_programs) {
        for (const figure_sweep &s : program.sweeps) {
            std::string block;
            for (const metric &m : r.metrics) {
                if (!m.id.starts_with(s.prefix) || m.values.empty())
                    continue;
                block += m.id.substr(s.prefix.size()) + " " + decimal_text(m.median) + "\n";
            }
            if (block.empty())
                continue;
            const std::string title(s.title);
            data += "$" + title + " << EOD\n" + block + "EOD\n";
            plots += std::string(plots.empty() ? "plot " : ", ") + "$" + title + " using 1:2 with linespoints title '" +
                     title + "'";
        }
    }
    std::string block_data;
    const std::string block_plots = block_sweep_plot(r, block_data);
    if (plots.empty() && block_plots.empty())
        return {};
    const bool png = output.size() >= 4 && output.compare(output.size() - 4, 4, ".png") == 0;
    // A folder with a block-size sweep gets it as a second panel under the strided sweeps.
    const bool both = !plots.empty() && !block_plots.empty();
    const std::string size = both ? "800,1000" : "800,500";
    std::string script = (png ? "set terminal png size " : "set terminal svg size ") + size + "\n";
    script += "set output '" + output + "'\n";
    const std::string common = "set ylabel 'rate (KB/s)'\nset format y '%.0f'\nset yrange [0:*]\nset key top right\n"
                               "set grid\n";
    if (both)
        script += "set multiplot layout 2,1\n";
    if (!plots.empty())
        script += "set title 'memrate strided sweeps'\nset logscale x 2\nset xlabel 'skip (bytes)'\n" + common + data +
                  plots + "\n";
    if (!block_plots.empty())
        script += "set title 'memrate block-size sweep: where the caches end'\nset logscale x 2\n"
                  "set xlabel 'block (MiB, both halves)'\n" + common + block_data + block_plots + "\n";
    if (both)
        script += "unset multiplot\n";
    return script;
}

namespace {

// True when a drawn file ends as a whole SVG or PNG file does.
bool plot_file_complete(const std::string &path, bool png)
{
    const file_text f = read_results_file(path);
    if (f.state != file_text::ok)
        return false;
    const std::string &t = f.text;
    if (png)
        return t.ends_with(std::string("IEND\xae\x42\x60\x82", 8));
    const size_t end = t.rfind("</svg>");
    return end != std::string::npos && t.find_first_not_of(" \n", end + 6) == std::string::npos;
}

}  // namespace

std::string plot_strides(const suite_results &r, const std::string &output)
{
    const bool svg = output.size() >= 4 && output.compare(output.size() - 4, 4, ".svg") == 0;
    const bool png = output.size() >= 4 && output.compare(output.size() - 4, 4, ".png") == 0;
    if (!svg && !png)
        return output + ": the plot file must end in .svg or .png";
    if (output.find_first_of("'\n") != std::string::npos)
        return output + ": quotes and newlines are not allowed in the plot file name";
    const std::string script = stride_plot_script(r, output);
    if (script.empty())
        return r.dir + ": no memrate stride sweep to plot";
    if (std::system("command -v gnuplot >/dev/null 2>&1") != 0)
        return "gnuplot not found: install it to plot the stride sweeps";
    // Claim the name first, so that an existing file is never replaced.
    const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0)
        return output + ": " + (errno == EEXIST ? "exists already; not replaced" : std::strerror(errno));
    close(fd);
    FILE *gp = popen("gnuplot", "w");
    if (gp == nullptr) {
        unlink(output.c_str());
        return "gnuplot could not be started";
    }
    const bool sent = std::fputs(script.c_str(), gp) >= 0 && std::fflush(gp) == 0;
    const int send_errno = errno;
    const int status = pclose(gp);
    if (!sent) {
        unlink(output.c_str());
        return std::string("cannot write the plot script to gnuplot: ") + std::strerror(send_errno);
    }
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        unlink(output.c_str());
        return output + ": gnuplot failed to draw the plot";
    }
    // gnuplot does not always say when its own write failed: the file must end as a whole one does.
    if (!plot_file_complete(output, png)) {
        unlink(output.c_str());
        return "cannot write " + output + ": the plot file was left incomplete (is the disk full?)";
    }
    return {};
}
