// The daemon as an operator runs it, measured on every available database:
//   (a) import: lines per second from the drop of a file to its arrival in the
//       done directory, against a plain loop that executes the same INSERT
//       texts through SQLExecDirect in one transaction;
//   (b) sweep: due queue rows applied per second, against a plain loop that
//       executes the same statements;
//   (c) peak resident memory importing a large file, against its size.
//
//   build/daemon_bench [--lines 20000] [--sweep-rows 5000] [--memory-mb 100]
//                      [--rounds 3] [--db sqlite,mariadb,postgresql]
#include "BenchWorkload.h"
#include "DaemonRuns.h"
#include "PlainLoops.h"
#include "support/NativeClient.h"
#include "support/Targets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// Command-line settings; each default holds unless its option is given, and the databases default
// to every kind TargetKinds names.
struct TOptions {
    int Lines = 20000;
    int SweepRows = 5000;
    int MemoryMb = 100;
    int Rounds = 3;
    std::vector<std::string> Kinds = TargetKinds();
};

struct TResult {
    std::string Kind;
    double ImportDaemon = 0, ImportPlain = 0; // lines per second
    double SweepDaemon = 0, SweepPlain = 0;   // rows per second
    // Daemon against plain loop, round by round: the two runs of a round sit
    // side by side in time, so a change in the machine's load between rounds
    // moves both.
    std::vector<double> ImportRatios, SweepRatios;
    TPeakMemory Memory;
    std::size_t MemoryFileBytes = 0;
};

// Far ahead: imported rows wait in the queue, so the sweep after the import
// only looks their cards up.
const std::string NotDue = "20990101";
// A start date the sweep treats as due, so the rows MeasureSweep queues with it are applied rather
// than left waiting.
const std::string Due = "20250101";

// Sorts a copy and takes the element at size/2: the middle for an odd count, the higher of the two
// middles for an even one (4 values give index 2). The vector must not be empty; Rounds is kept at
// least 1.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Splits on every comma: "sqlite,mariadb" gives two items, an empty text one empty item, and a
// trailing comma an empty last item.
std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    for (std::size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
        items.push_back(text.substr(start, comma - start));
    items.push_back(text.substr(start));
    return items;
}

TOptions ParseOptions(int argc, char** argv) {
    TOptions options;
    // Options come in name-value pairs; a final name with no value is ignored, and atoi turns a
    // value that is not a number into 0.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--lines")
            options.Lines = std::atoi(value.c_str());
        else if (name == "--sweep-rows")
            options.SweepRows = std::atoi(value.c_str());
        else if (name == "--memory-mb")
            options.MemoryMb = std::atoi(value.c_str());
        else if (name == "--rounds")
            options.Rounds = std::max(1, std::atoi(value.c_str()));
        else if (name == "--db")
            options.Kinds = SplitList(value);
        else {
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
            // An unknown option ends the program with status 2 before anything is measured.
            std::exit(2);
        }
    }
    return options;
}

void MeasureImport(TDaemonSite& site, const TOptions& options, TResult& result) {
    // One file, numbered from 100000 and not yet due, serves every round; its INSERTs are built
    // once, with the MySQL kind for MariaDB and the generic kind otherwise.
    const std::string file = ImportFile(options.Lines, 100000, NotDue);
    const auto inserts = QueueInserts(file, site.Target.Name == "mariadb" ? dkMySQL : dkUnknown);
    std::vector<double> daemon, plain;
    for (int round = 0; round < options.Rounds; ++round) {
        // A new name each round, so the wait for it in the done directory cannot be met by an
        // earlier round's file.
        const std::string name = "import" + std::to_string(round) + ".csv";
        daemon.push_back(options.Lines / DaemonImportSeconds(site, file, name));
        // Empties the queue the daemon filled, so the plain loop, and after it the next round,
        // each start on an empty queue.
        site.Sql("DELETE FROM futurecard;");
        plain.push_back(options.Lines / PlainImportSeconds(site.Target, inserts));
        site.Sql("DELETE FROM futurecard;");
        // Taken within the round, so both rates saw the same machine load; below 1 the daemon was
        // slower than the plain loop.
        result.ImportRatios.push_back(daemon.back() / plain.back());
    }
    result.ImportDaemon = Median(daemon);
    result.ImportPlain = Median(plain);
}

void MeasureSweep(TDaemonSite& site, const TOptions& options, TResult& result) {
    const TDatabaseKind kind = site.Target.Name == "mariadb" ? dkMySQL : dkUnknown;
    // Numbers from 500000 keep the sweep's cards apart from the import's, which start at 100000,
    // at the default counts.
    const int first = 500000;
    const auto queue = QueueInserts(ImportFile(options.SweepRows, first, Due), kind);
    std::map<int, std::string> cards;
    for (int i = 0; i < options.SweepRows; ++i)
        cards[first + i] = NewCardInsert(first + i, Due, kind);
    std::vector<double> daemon, plain;
    for (int round = 0; round < options.Rounds; ++round) {
        // The queue is filled again before each run, because both the daemon's sweep and the plain
        // loop delete every row they apply.
        ExecuteAll(site.Target, queue);
        daemon.push_back(options.SweepRows / DaemonSweepSeconds(site));
        // Removes the cards the run inserted, so the next run inserts the same numbers afresh.
        site.Sql("DELETE FROM card;");
        ExecuteAll(site.Target, queue);
        plain.push_back(options.SweepRows / PlainSweepSeconds(site.Target, cards));
        site.Sql("DELETE FROM card;");
        result.SweepRatios.push_back(daemon.back() / plain.back());
    }
    result.SweepDaemon = Median(daemon);
    result.SweepPlain = Median(plain);
}

void MeasureMemory(TDaemonSite& site, const TOptions& options, TResult& result) {
    const std::string file =
        ImportFileOfSize(static_cast<std::size_t>(options.MemoryMb) << 20, 1000000, NotDue);
    result.MemoryFileBytes = file.size();
    result.Memory = DaemonImportPeakMemory(site, file);
}

std::string RatioList(const std::vector<double>& ratios) {
    std::string text;
    char item[16];
    for (double ratio : ratios) {
        std::snprintf(item, sizeof item, " %.2f", ratio);
        text += item;
    }
    return text;
}

double Mib(std::size_t bytes) {
    return static_cast<double>(bytes) / (1 << 20);
}

void PrintTable(const std::vector<TResult>& results, const TOptions& options) {
    std::printf("\nimport: %d lines, drop to done directory, against SQLExecDirect of the same "
                "INSERTs in one transaction (rates: median of %d rounds)\n",
                options.Lines, options.Rounds);
    std::printf("sweep: %d due rows applied, against the same statements in a plain loop "
                "(rates: median of %d rounds)\n",
                options.SweepRows, options.Rounds);
    std::printf("memory: peak resident size importing a %d MB file\n\n", options.MemoryMb);
    std::printf("| database   | import lines/s | plain lines/s | ratio | target | sweep rows/s | "
                "plain rows/s | ratio | target | peak MiB | idle MiB | x file | target |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const TResult& r : results) {
        const bool sqlite = r.Kind == "sqlite";
        // The table's ratio is the median of the per-round ratios, not the ratio of the two median
        // rates.
        const double importRatio = Median(r.ImportRatios);
        const double sweepRatio = Median(r.SweepRatios);
        // Peak resident bytes per byte of file: a 300 MiB peak on a 100 MiB file gives 3.00, which
        // meets the limit of under 4.
        const double times = static_cast<double>(r.Memory.PeakBytes) / r.MemoryFileBytes;
        // Targets: import ratio at least 0.7, or 0.35 on SQLite; sweep ratio at least 0.7, always
        // met on SQLite; memory under 4 times the file.
        std::printf("| %-10s | %14.0f | %13.0f | %5.2f | %-6s | %12.0f | %12.0f | %5.2f | %-6s "
                    "| %8.1f | %8.1f | %6.2f | %-6s |\n",
                    r.Kind.c_str(), r.ImportDaemon, r.ImportPlain, importRatio,
                    importRatio >= (sqlite ? 0.35 : 0.7) ? "met" : "MISSED", r.SweepDaemon,
                    r.SweepPlain, sweepRatio, sqlite || sweepRatio >= 0.7 ? "met" : "MISSED",
                    Mib(r.Memory.PeakBytes), Mib(r.Memory.IdleBytes), times,
                    times < 4 ? "met" : "MISSED");
    }
    std::printf("\nratios round by round (the table shows their median):\n");
    for (const TResult& r : results)
        std::printf("%-10s import %s  sweep %s\n", r.Kind.c_str(),
                    RatioList(r.ImportRatios).c_str(), RatioList(r.SweepRatios).c_str());
}

} // namespace

int main(int argc, char** argv) {
    const TOptions options = ParseOptions(argc, argv);
    std::vector<TResult> results;
    for (const std::string& kind : options.Kinds) {
        std::string reason;
        const std::optional<TDbTarget> target = MakeTarget(kind, &reason);
        // A kind that MakeTarget cannot set up is reported with its reason and left out of the
        // table.
        if (!target) {
            std::printf("%s: skipped (%s)\n", kind.c_str(), reason.c_str());
            continue;
        }
        TResult result;
        result.Kind = kind;
        // One site per database serves all three measurements, which run in this order.
        TDaemonSite site(*target);
        std::printf("%s: import...\n", kind.c_str());
        // Flushed so each progress line appears before its long measurement, even when stdout is
        // not a terminal.
        std::fflush(stdout);
        MeasureImport(site, options, result);
        std::printf("%s: sweep...\n", kind.c_str());
        std::fflush(stdout);
        MeasureSweep(site, options, result);
        std::printf("%s: memory...\n", kind.c_str());
        std::fflush(stdout);
        MeasureMemory(site, options, result);
        results.push_back(result);
    }
    PrintTable(results, options);
    return 0;
}
