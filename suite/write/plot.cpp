// plot.cpp - memrate's stride sweeps drawn through gnuplot.
#include "plot.h"

#include <cerrno>          // errno
#include <cstdio>          // popen, pclose, std::fputs
#include <cstdlib>         // std::system
#include <cstring>         // std::strerror
#include <fcntl.h>         // open
#include <sys/wait.h>      // WIFEXITED
#include <unistd.h>        // close, unlink
#include "programs.h"      // suite_programs: the sweeps
#include "suite_output.h"  // decimal_text
#include "suite_text.h"    // read_results_file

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
    if (plots.empty())
        return {};
    const bool png = output.size() >= 4 && output.compare(output.size() - 4, 4, ".png") == 0;
    std::string script = png ? "set terminal png size 800,500\n" : "set terminal svg size 800,500\n";
    script += "set output '" + output + "'\n";
    script += "set title 'memrate strided sweeps'\nset logscale x 2\nset xlabel 'skip (bytes)'\n";
    script += "set ylabel 'rate (KB/s)'\nset format y '%.0f'\nset yrange [0:*]\nset key top right\nset grid\n";
    return script + data + plots + "\n";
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
