// The idle cost of the program: processor time and resident memory over a quiet spell.
//  1. The program itself (qmr3400 /l) in a folder of its own, its settings pointing at a
//     simulator process on 127.0.0.1, at its local state (connecting takes an operator's
//     press, which cannot be given to a separate process here).
//  2. The program's start-up window and dB window in this process, connected to that
//     simulator, remote, with the status-byte watch polling; this process's own figures
//     (the simulator runs in its own process and is not counted).
// At rest the program wakes for its window's 100 ms tick and a status poll every 2 s (the
// network link's reader for its 80 ms line reads as well): at most a quarter of a percent of
// a core on a quiet machine. What a core costs differs much between machines (a virtual
// machine's processor time is counted in whole ticks of the wake-ups that fall on them), the
// number of wake-ups does not: the wake-ups are judged against a limit that a wait that no
// longer waits breaks (a wait slice run down to a millisecond wakes a thousand times a second),
// the processor time against one that a loop polling all of a core breaks.
// Usage: bench_idle [seconds]. Exits 1 when a figure is past its limit (with
// QMR_BENCH_STRICT=1 also past its target).

#include "BenchVerdict.h"
#include "TestSupport.h"

#include "app/core/Appdefine.h"
#include "app/instrument/Kmdlqmr.h"
#include "app/program/Formstup.h"
#include "app/windows/Formapqmr.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kCpuTargetPercent = 0.5;
constexpr double kCpuLimitPercent = 5.0;
// Seen: about 10 a second at the local state, about 40 connected over the network.
constexpr double kWakeTargetPerSecond = 60.0;
constexpr double kWakeLimitPerSecond = 250.0;
// Resident memory does not move with the machine's load (31 to 34 MB either way), so its
// target is its limit, at two and a half times what the program holds.
constexpr double kRssLimitMb = 80.0;

// utime + stime of a process, in seconds.
double CpuSeconds(const std::string& pid)
{
    std::ifstream in("/proc/" + pid + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold blanks; the fields after it are counted from its ")".
    const size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) {
            utime = std::stoull(field);
        } else if (index == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Context switches of all the process's threads so far: each wake-up of a thread that waits
// is one.
double Wakeups(const std::string& pid)
{
    double total = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + pid + "/task", ec)) {
        std::ifstream in(task.path() / "status");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                total += std::stod(line.substr(line.find(':') + 1));
            }
        }
    }
    return ec ? -1 : total;
}

double RssMb(const std::string& pid)
{
    std::ifstream in("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return -1;
}

std::string SettingsFor(int tcpPort)
{
    AppSetRecord record{};
    record.Com.Interface = kInterfaceLan;
    record.Com.ComPort = 1;
    std::strcpy(record.Com.IpAddress, "127.0.0.1");
    record.Com.TcpPort = tcpPort;
    std::strcpy(record.Com.Terminator, "\n");
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// The simulator program, its standard output read until "ready".
class SimProcess {
public:
    bool Start(const fs::path& folder)
    {
        int out[2];
        if (pipe(out) != 0) {
            return false;
        }
        record_ = folder / "sim-record.txt";
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execl(QMR_SIM_PATH, QMR_SIM_PATH, "--tcp-port", "0", "--record", record_.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        FILE* text = fdopen(out[0], "r");
        char line[256];
        while (text != nullptr && std::fgets(line, sizeof line, text) != nullptr) {
            if (std::strncmp(line, "tcp-port ", 9) == 0) {
                port_ = std::atoi(line + 9);
            }
            if (std::strncmp(line, "ready", 5) == 0) {
                break;
            }
        }
        if (text != nullptr) {
            std::fclose(text);
        }
        return pid_ > 0 && port_ > 0;
    }

    void Stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

    ~SimProcess() { Stop(); }

    int Port() const { return port_; }
    std::string Tail() const { return qmrtest::ReadFile(record_); }
    // Lines the simulator has received so far.
    int Lines() const
    {
        std::ifstream in(record_);
        int n = 0;
        std::string line;
        while (std::getline(in, line)) {
            ++n;
        }
        return n;
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    fs::path record_;
};

struct Figures {
    double cpuPercent = 0;
    double wakesPerSecond = 0;
    double rssMb = 0;
};

void Judge(const std::string& what, const Figures& f, qmrtest::BenchVerdict& verdict)
{
    if (f.cpuPercent < 0 || f.wakesPerSecond < 0 || f.rssMb < 0) {
        verdict.Fail(what + ": its processor time or memory could not be read");
        return;
    }
    verdict.AtMost({.name = what + ": CPU, share of one core",
                    .value = f.cpuPercent,
                    .target = kCpuTargetPercent,
                    .limit = kCpuLimitPercent,
                    .unit = "%"});
    verdict.AtMost({.name = what + ": wake-ups a second",
                    .value = f.wakesPerSecond,
                    .target = kWakeTargetPerSecond,
                    .limit = kWakeLimitPerSecond,
                    .unit = "",
                    .decimals = 1});
    verdict.AtMost({.name = what + ": VmRSS", .value = f.rssMb, .limit = kRssLimitMb, .unit = "MB", .decimals = 1});
}

// How a child that has ended went: its exit status or the signal that ended it.
std::string HowItEnded(int status)
{
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        return "ended by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
    }
    return "exited with status " + std::to_string(WEXITSTATUS(status));
}

// Every log file of the program's working folder, one after the other.
std::string ProgramLog()
{
    std::string text;
    if (fs::exists("log")) {
        for (const auto& entry : fs::directory_iterator("log")) {
            text += qmrtest::ReadFile(entry.path());
        }
    }
    return text;
}

// 1. The program itself at its local state.
bool MeasureProgram(const SimProcess& sim, int seconds, Figures& figures)
{
    qmrtest::ScopedWorkDir dir;
    qmrtest::WriteFile("APPSET.DAT", SettingsFor(sim.Port()));
    fs::copy_file(fs::path(QMR_PROGRAM_DIR) / "chkip.bat", "chkip.bat", fs::copy_options::overwrite_existing);
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // In a ThreadSanitizer build the program reports what Debian's uninstrumented Qt does
        // inside its own worker threads; the tests ignore those modules, so does this run.
        setenv("TSAN_OPTIONS", "ignore_noninstrumented_modules=1", 0);
        const std::string program = (fs::path(QMR_PROGRAM_DIR) / "qmr3400").string();
        execl(program.c_str(), program.c_str(), "/l", static_cast<char*>(nullptr));
        _exit(127);
    }
    auto started = [] { return ProgramLog().find("TFormStartUp StartUp") != std::string::npos; };
    bool ok = pid > 0 && qmrtest::WaitFor(started, 20s);
    if (ok) {
        const std::string id = std::to_string(pid);
        std::this_thread::sleep_for(2s); // the first window settles
        const double before = CpuSeconds(id);
        const double wakesBefore = Wakeups(id);
        const auto from = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double used = CpuSeconds(id) - before;
        const double wakes = Wakeups(id) - wakesBefore;
        const double wall = std::chrono::duration<double>(Clock::now() - from).count();
        figures.cpuPercent = 100.0 * used / wall;
        figures.wakesPerSecond = wakesBefore < 0 ? -1 : wakes / wall;
        figures.rssMb = RssMb(id);
    } else {
        std::fprintf(stderr, "the program did not start\n");
    }
    // A program that ended during the measurement has no figures of its own: say how it went.
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
        std::fprintf(stderr, "the program was not running at the end of the measurement: %s\n%s\n",
                     HowItEnded(status).c_str(), ProgramLog().c_str());
        return false;
    }
    if (pid > 0) {
        kill(pid, SIGTERM);
        if (!qmrtest::WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 15s)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ok = false;
        }
    }
    return ok;
}

void RunFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done() && Clock::now() < deadline) {
        RunFor(20);
    }
    return done();
}

// 2. The connected window in this process.
bool MeasureConnected(const SimProcess& sim, int seconds, Figures& figures, int& polls)
{
    qmrtest::ScopedWorkDir dir;
    qmrtest::WriteFile("APPSET.DAT", SettingsFor(sim.Port()));
    qmrtest::WriteFile("chkip.bat",
                       "#!/bin/sh\nprintf 'Reply from %s: bytes=32 time=1ms TTL=64\\n' \"$1\" > chkip.res\n");
    fs::permissions("chkip.bat", fs::perms::owner_all);

    auto startUp = std::make_unique<TFormStartUp>();
    startUp->show();
    startUp->StartUp();
    TFormAppQmr* window = startUp->CurrentWindow();
    bool ok = window != nullptr && QTest::qWaitForWindowExposed(window);
    auto remote = [&] {
        KModuleQmr* m = window->Module();
        return m != nullptr && m->IsRemote() && m->GetFunctionState() == fnIDLE && !m->GetBusy();
    };
    if (ok) {
        window->findChild<QPushButton*>(QStringLiteral("ButtonConnect"))->click();
        ok = WaitUntil(remote, 15000);
    }
    if (ok) {
        RunFor(3000); // the range and the first polls
        const double before = CpuSeconds("self");
        const double wakesBefore = Wakeups("self");
        const int linesBefore = sim.Lines();
        const auto from = Clock::now();
        RunFor(seconds * 1000);
        const double used = CpuSeconds("self") - before;
        const double wakes = Wakeups("self") - wakesBefore;
        const double wall = std::chrono::duration<double>(Clock::now() - from).count();
        polls = sim.Lines() - linesBefore;
        figures.cpuPercent = 100.0 * used / wall;
        figures.wakesPerSecond = wakesBefore < 0 ? -1 : wakes / wall;
        figures.rssMb = RssMb("self");
        // A status poll may be under way at this moment: remote is what counts.
        ok = window->Module() != nullptr && window->Module()->IsRemote();
        if (!ok) {
            std::fprintf(stderr, "the window left the remote state during the measurement:\n%s\n", sim.Tail().c_str());
        }
    } else {
        std::fprintf(stderr, "the window did not reach the remote state\n");
    }
    if (window != nullptr) {
        window->findChild<QPushButton*>(QStringLiteral("ButtonDisConnect"))->click();
        WaitUntil([&] { return window->Module() == nullptr || !window->Module()->IsConnected(); }, 10000);
    }
    startUp->FormDestroy();
    startUp.reset();
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    qmrtest::ScopedWorkDir top;
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
        setenv("XDG_RUNTIME_DIR", top.Path().c_str(), 1);
    }
    SimProcess sim;
    if (!sim.Start(top.Path())) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }

    Figures program;
    const bool programMeasured = MeasureProgram(sim, seconds, program);

    // The application object only now: the program above was started without this process
    // holding a window system connection.
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    Figures connected;
    int polls = 0;
    const bool connectedMeasured = MeasureConnected(sim, seconds, connected, polls);
    sim.Stop();

    qmrtest::BenchVerdict verdict;
    if (programMeasured) {
        Judge("qmr3400 at its local state", program, verdict);
    } else {
        verdict.Fail("the program was not measured");
    }
    if (connectedMeasured) {
        std::printf("connected window: %d lines reached the simulator in %d s (status polls)\n", polls, seconds);
        Judge("connected window in this process", connected, verdict);
        if (polls == 0) {
            verdict.Fail("no status poll during the measurement");
        }
    } else {
        verdict.Fail("the connected window was not measured");
    }
    return verdict.ExitCode();
}
