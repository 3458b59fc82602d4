// Runs a batch as a fixed number of jobs on the executor, each taking the manifest's next line
// and blending its pair on its own thread, and puts the reports back into manifest order,
// holding only those that finished ahead of an earlier pair. An output is flushed to the disk
// before it replaces OUT, but a job does not wait for that: it hands the written file to tasks of
// their own on the executor, which flush the files and report their lines, while the job goes on
// to decode its next pair.
#include "cli/Batch.h"

#include "cli/Manifest.h"
#include "cli/Messages.h"
#include "cli/Pipeline.h"
#include "cli/Progress.h"

#include "pictures/PictureReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace cli {
namespace {

using Clock = std::chrono::steady_clock;

enum class PairStatus { Ok, Skipped, Failed };

struct PairOutcome {
    PairStatus status = PairStatus::Ok;
    QString error; // one line naming the file or value at fault, when failed
    BlendResult timings;
    QStringList warnings;
    std::unique_ptr<pictures::OutputFile> unflushed; // OUT written, still to be flushed and put in place
};

struct PairReport {
    std::int64_t line = 0;
    QString outText;
    PairOutcome outcome;
    double totalMs = 0;
};

QString StatusWord(PairStatus status)
{
    switch (status) {
    case PairStatus::Ok:
        return QStringLiteral("ok");
    case PairStatus::Skipped:
        return QStringLiteral("skipped");
    case PairStatus::Failed:
        return QStringLiteral("failed");
    }
    return {};
}

// Milliseconds to the microsecond, which is all a clock reading here is worth.
double Rounded(double milliseconds)
{
    return std::round(milliseconds * 1000.0) / 1000.0;
}

// Writes the reports in manifest order as they come in from the workers, and keeps the counts.
class OrderedReports {
public:
    OrderedReports(const BatchRequest& options, const QString& manifestName, std::FILE* out, std::FILE* errors,
                   Progress& progress)
        : m_options(options), m_manifestName(manifestName), m_out(out), m_errors(errors), m_progress(progress)
    {
    }

    // Blocks while `sequence` is too far ahead of the first report still missing, so that the
    // reports held back stay few however slow one pair is. Meanwhile `help()` is called, which
    // does work that may give the missing report, until it says there is none.
    template <class Help>
    void WaitForRoom(std::int64_t sequence, std::int64_t window, const Help& help)
    {
        std::unique_lock lock(m_mutex);
        while (sequence - m_nextSequence >= window) {
            lock.unlock();
            const bool helped = help();
            lock.lock();
            if (!helped && sequence - m_nextSequence >= window)
                m_room.wait(lock);
        }
    }

    void Put(std::int64_t sequence, PairReport report)
    {
        const std::lock_guard lock(m_mutex);
        m_waiting.emplace(sequence, std::move(report));
        for (auto next = m_waiting.find(m_nextSequence); next != m_waiting.end();
             next = m_waiting.find(m_nextSequence)) {
            Write(next->second);
            m_waiting.erase(next);
            ++m_nextSequence;
        }
        m_progress.Update(m_done, m_failed);
        m_room.notify_all();
    }

    // The error number of the first report line that could not be written, or 0.
    int ReportError() const
    {
        const std::lock_guard lock(m_mutex);
        return m_reportError;
    }

    std::int64_t Count(PairStatus status) const
    {
        const std::lock_guard lock(m_mutex);
        return m_counts[static_cast<std::size_t>(status)];
    }

private:
    void Write(const PairReport& report)
    {
        const PairStatus status = report.outcome.status;
        for (const QString& warning : m_options.quiet ? QStringList() : report.outcome.warnings) {
            m_progress.Clear();
            PrintError(m_errors, QStringLiteral("%1:%2: %3").arg(m_manifestName).arg(report.line).arg(warning));
        }
        ++m_done;
        ++m_counts[static_cast<std::size_t>(status)];
        if (status == PairStatus::Failed)
            ++m_failed;
        if (m_options.json) {
            QJsonObject line{{QStringLiteral("line"), static_cast<qint64>(report.line)},
                             {QStringLiteral("out"), report.outText},
                             {QStringLiteral("status"), StatusWord(status)},
                             {QStringLiteral("error"), report.outcome.error},
                             {QStringLiteral("ms"), Rounded(report.totalMs)}};
            if (status == PairStatus::Ok) {
                line.insert(QStringLiteral("decode_ms"), Rounded(report.outcome.timings.decodeMs));
                line.insert(QStringLiteral("blend_ms"), Rounded(report.outcome.timings.blendMs));
                line.insert(QStringLiteral("encode_ms"), Rounded(report.outcome.timings.encodeMs));
            }
            const int error = WriteReport(
                m_out, QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n'));
            if (m_reportError == 0)
                m_reportError = error;
        } else if (status == PairStatus::Failed) {
            m_progress.Clear();
            PrintError(m_errors,
                       QStringLiteral("%1:%2: %3").arg(m_manifestName).arg(report.line).arg(report.outcome.error));
        }
    }

    const BatchRequest& m_options;
    const QString m_manifestName;
    std::FILE* m_out;
    std::FILE* m_errors;
    Progress& m_progress;
    mutable std::mutex m_mutex;
    std::condition_variable m_room;
    std::map<std::int64_t, PairReport> m_waiting;
    std::int64_t m_nextSequence = 0;
    std::int64_t m_done = 0;
    std::int64_t m_failed = 0;
    std::array<std::int64_t, 3> m_counts{};
    int m_reportError = 0;
};

// How many outputs are flushed at once. A flush costs a commit of the file system's journal,
// which takes milliseconds whatever the file's size, and flushes that wait at once share one:
// measured on ext4 with files of 30 KB, 8 flushes at once took a sixth to a half as long a file as
// one at a time. The tasks that flush wait on the disk, not on a core.
constexpr std::size_t FlushingTasks = 8;

// The outputs the jobs have written, waiting to be flushed and put in place, oldest first.
// FlushingTasks tasks flush them while the jobs go on; a job waiting for room in the reports, or
// ending, or finding too many waiting, flushes them itself, so that no job waits on a task the
// executor may have no thread for. Several files are flushed at once, but never two for one OUT,
// which are flushed in the order they were written so that the later line's stays; and a job
// about to read or write a file still waiting flushes it first, so that a line may use what an
// earlier line wrote.
class PendingFlushes {
public:
    PendingFlushes(OrderedReports& reports, std::int64_t jobs)
        : m_reports(reports), m_jobsRunning(jobs),
          m_mostWaiting(2 * (jobs + static_cast<std::int64_t>(FlushingTasks)))
    {
    }

    void Add(std::int64_t sequence, PairReport report, const QString& outPath)
    {
        bool tooMany = false;
        {
            const std::lock_guard lock(m_lock);
            m_waiting.push_back({sequence, std::move(report), outPath, QFileInfo(outPath).absoluteFilePath()});
            tooMany = static_cast<std::int64_t>(m_waiting.size()) > m_mostWaiting;
            m_work.notify_one();
        }
        // Each waiting file holds a descriptor open.
        if (tooMany)
            FlushOne();
    }

    // Flushes the oldest waiting output that may be flushed now; false when none may.
    bool FlushOne()
    {
        std::unique_lock lock(m_lock);
        return FlushNext(lock);
    }

    // Returns once no output named by `paths` waits or is being flushed.
    void FlushFor(const QStringList& paths)
    {
        QStringList absolutePaths;
        for (const QString& path : paths)
            absolutePaths << QFileInfo(path).absoluteFilePath();
        const auto named = [&](const QString& path) { return absolutePaths.contains(path); };
        std::unique_lock lock(m_lock);
        for (;;) {
            const bool waiting = std::any_of(m_waiting.begin(), m_waiting.end(),
                                             [&](const Pending& pending) { return named(pending.absolutePath); });
            if (!waiting && std::none_of(m_flushing.begin(), m_flushing.end(), named))
                return;
            if (!FlushNext(lock))
                m_finished.wait(lock);
        }
    }

    // A job that takes no more lines flushes what it can of what still waits.
    void JobEnded()
    {
        {
            const std::lock_guard lock(m_lock);
            --m_jobsRunning;
            m_work.notify_all();
        }
        while (FlushOne()) {
        }
    }

    // A flushing task: flushes the outputs as they come, until every job has ended and nothing
    // waits.
    void Run()
    {
        std::unique_lock lock(m_lock);
        for (;;) {
            if (m_waiting.empty() && m_jobsRunning == 0)
                return;
            if (!FlushNext(lock))
                m_work.wait(lock);
        }
    }

private:
    struct Pending {
        std::int64_t sequence = 0;
        PairReport report;
        QString outPath;
        QString absolutePath;
    };

    // Takes the oldest waiting output whose OUT is neither being flushed nor waiting behind an
    // older one, and flushes it with `lock` (on m_lock) released meanwhile; false when there is
    // none.
    bool FlushNext(std::unique_lock<std::mutex>& lock)
    {
        QStringList passed;
        auto next = m_waiting.begin();
        for (; next != m_waiting.end(); ++next) {
            if (!m_flushing.contains(next->absolutePath) && !passed.contains(next->absolutePath))
                break;
            passed << next->absolutePath;
        }
        if (next == m_waiting.end())
            return false;
        Pending pending = std::move(*next);
        m_waiting.erase(next);
        m_flushing << pending.absolutePath;
        lock.unlock();

        PairOutcome& outcome = pending.report.outcome;
        const auto start = Clock::now();
        const auto flushed = outcome.unflushed->Finish();
        outcome.unflushed.reset();
        const double flushMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        outcome.timings.encodeMs += flushMs;
        pending.report.totalMs += flushMs;
        if (!flushed) {
            outcome.status = PairStatus::Failed;
            outcome.error = WriteFailure(pending.outPath, flushed.error()).message;
        }
        m_reports.Put(pending.sequence, std::move(pending.report));

        lock.lock();
        m_flushing.removeOne(pending.absolutePath);
        m_finished.notify_all();
        // A later output for the same OUT may be flushed now.
        if (std::any_of(m_waiting.begin(), m_waiting.end(),
                        [&](const Pending& waiting) { return waiting.absolutePath == pending.absolutePath; }))
            m_work.notify_one();
        return true;
    }

    OrderedReports& m_reports;
    std::mutex m_lock; // guards what follows
    std::condition_variable m_work;     // an output to flush, or the jobs' end
    std::condition_variable m_finished; // a flush done
    std::deque<Pending> m_waiting;
    QStringList m_flushing; // the OUTs being flushed
    std::int64_t m_jobsRunning;
    const std::int64_t m_mostWaiting;
};

std::filesystem::path FileSystemPath(const QString& path)
{
    return std::filesystem::path(path.toStdU16String());
}

// Whether OUT exists and is newer than BASE and TOP, so that a stopped run need not redo it.
bool IsUpToDate(const BlendRequest& job)
{
    std::error_code error;
    const auto out = std::filesystem::last_write_time(FileSystemPath(job.outPath), error);
    if (error)
        return false;
    for (const QString& input : job.framePaths) {
        const auto written = std::filesystem::last_write_time(FileSystemPath(input), error);
        if (error || written >= out)
            return false;
    }
    return true;
}

// The pair read, blended and written as a single run would, all on the calling thread, but for
// the flush of OUT, which is left to `outcome.unflushed`.
PairOutcome RunPair(const BlendRequest& job, engine::Executor& executor)
{
    PairOutcome outcome;
    // A batch often writes into folders of its own; one that is missing is made, as mkdir -p
    // would. Where it cannot be, the write says why.
    QDir().mkpath(QFileInfo(job.outPath).path());
    const auto run = BlendFiles(job, executor, outcome.warnings, nullptr, &outcome.unflushed);
    if (run) {
        outcome.timings = *run;
    } else {
        outcome.status = PairStatus::Failed;
        outcome.error = run.error().message;
    }
    return outcome;
}

PairReport RunLine(const ManifestLine& line, bool skipExisting, engine::Executor& executor)
{
    const auto start = Clock::now();
    PairReport report;
    report.line = line.number;
    report.outText = line.outText;
    if (!line.job) {
        report.outcome.status = PairStatus::Failed;
        report.outcome.error = line.job.error().message;
        return report;
    }
    if (skipExisting && IsUpToDate(*line.job))
        report.outcome.status = PairStatus::Skipped;
    else
        report.outcome = RunPair(*line.job, executor);
    report.totalMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return report;
}

// Counts the manifest's pairs in the background, for the progress line's total only: the lines
// that hold more than white space (as QByteArray::trimmed sees it), since the reader skips the
// others; the last one counts whether or not a newline ends it.
void CountLines(const QString& path, Progress& progress, const std::atomic<bool>& stop)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    std::int64_t lines = 0;
    bool lineHoldsText = false;
    std::array<char, 1 << 16> buffer{};
    qint64 got = 0;
    while (!stop && (got = file.read(buffer.data(), buffer.size())) > 0) {
        for (const char byte : std::span(buffer.data(), static_cast<std::size_t>(got))) {
            if (byte == '\n') {
                lines += lineHoldsText ? 1 : 0;
                lineHoldsText = false;
            } else if (std::string_view(" \t\v\f\r").find(byte) == std::string_view::npos) {
                lineHoldsText = true;
            }
        }
    }
    if (!stop && got == 0)
        progress.SetTotal(lines + (lineHoldsText ? 1 : 0));
}

} // namespace

int RunBatch(const BatchRequest& options, engine::Executor& executor, std::FILE* out, std::FILE* errors)
{
    const bool fromStandardInput = options.manifestPath == pictures::StandardStream;
    const QString manifestName = fromStandardInput ? QStringLiteral("standard input") : options.manifestPath;
    QFile manifest;
    if (fromStandardInput) {
        manifest.open(stdin, QIODevice::ReadOnly);
    } else {
        // A manifest FIFO no one writes to is given up as an input FIFO is.
        const auto descriptor = pictures::OpenWithoutHanging(options.manifestPath);
        if (!descriptor) {
            PrintError(errors,
                       QStringLiteral("cannot read manifest %1: %2").arg(manifestName, descriptor.error().message));
            return ExitUsage;
        }
        if (!manifest.open(*descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(*descriptor);
            PrintError(errors, QStringLiteral("cannot read manifest %1: %2").arg(manifestName, manifest.errorString()));
            return ExitUsage;
        }
    }

    const QString manifestFile = QFileInfo(options.manifestPath).absoluteFilePath();
    // Relative paths in the manifest are taken from its folder; working from there lets every
    // message quote a path just as the manifest writes it.
    if (!QDir::setCurrent(options.folder)) {
        PrintError(errors, QStringLiteral("cannot enter folder %1 of the manifest").arg(options.folder));
        return ExitUsage;
    }

    const auto start = Clock::now();
    Progress progress(errors, !options.quiet, QStringLiteral("pairs"));
    OrderedReports reports(options, manifestName, out, errors, progress);
    ManifestReader reader(manifest, options.firstLine);
    std::mutex readerLock;
    std::int64_t nextSequence = 0;
    std::atomic<bool> manifestRead = false;
    const std::int64_t window = 4 * std::int64_t{options.jobs} + 16;
    PendingFlushes flushes(reports, options.jobs);
    // Every job takes the next line, runs it and hands its report on, until the manifest ends.
    // With fewer threads than jobs the threads there are take all the lines; with none, the
    // calling thread does.
    const auto job = [&] {
        for (;;) {
            std::optional<ManifestLine> line;
            std::int64_t sequence = 0;
            {
                const std::lock_guard lock(readerLock);
                line = reader.Next();
                if (!line) {
                    manifestRead = true;
                    break;
                }
                sequence = nextSequence++;
            }
            reports.WaitForRoom(sequence, window, [&] { return flushes.FlushOne(); });
            if (line->job)
                flushes.FlushFor(line->job->framePaths + QStringList{line->job->outPath});
            PairReport report = RunLine(*line, options.skipExisting, executor);
            if (report.outcome.unflushed)
                flushes.Add(sequence, std::move(report), line->job->outPath);
            else
                reports.Put(sequence, std::move(report));
        }
        flushes.JobEnded();
    };
    // More tasks flush the outputs, and one more counts the manifest's pairs for the progress
    // line's total, while the jobs run.
    const bool counting = progress.Shown() && !fromStandardInput;
    executor.Run(options.jobs + FlushingTasks + (counting ? 1 : 0), [&](std::size_t task) {
        if (task < options.jobs)
            job();
        else if (task < options.jobs + FlushingTasks)
            flushes.Run();
        else
            CountLines(manifestFile, progress, manifestRead);
    });
    progress.Clear();

    if (const auto status = reader.Status(); !status) {
        PrintError(errors, QStringLiteral("cannot read manifest %1: %2").arg(manifestName, status.error().message));
        return ExitUsage;
    }
    const std::int64_t failed = reports.Count(PairStatus::Failed);
    int reportError = reports.ReportError();
    if (!options.json && !options.quiet) {
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const int error = WriteReport(out, QStringLiteral("batch: %1 ok, %2 skipped, %3 failed in %4 s\n")
                                               .arg(reports.Count(PairStatus::Ok))
                                               .arg(reports.Count(PairStatus::Skipped))
                                               .arg(failed)
                                               .arg(seconds, 0, 'f', 3));
        if (reportError == 0)
            reportError = error;
    }
    if (reportError != 0) {
        PrintError(errors, ReportFailure(reportError));
        return ExitFailure;
    }
    return failed > 0 ? ExitFailure : EXIT_SUCCESS;
}

} // namespace cli
