// The command-line program itself, started as Windows starts it, with file names no code
// page holds (Chinese and German in one path): --check, an update, --record and --replay.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "sim/update_file_builder.h"

namespace verdanthos {
namespace {

namespace fs = std::filesystem;

struct ProgramRun {
    DWORD code = 0;
    std::string out;  // stdout and stderr, as the program wrote them (UTF-8)
};

// The program as this system names it: a cross build gives a path of the build host's,
// which wine reaches through drive Z:.
std::wstring ProgramPath() {
    std::wstring path = fs::path(std::u8string(u8"" VERDANTHOS_CLI_EXE)).wstring();
    if (!path.empty() && path[0] == L'/') {
        for (wchar_t& c : path) {
            c = c == L'/' ? L'\\' : c;
        }
        path = L"Z:" + path;
    }
    return path;
}

std::wstring Quoted(const std::wstring& arg) {
    return L"\"" + arg + L"\"";
}

// Runs the program with the arguments (none holds a quote) and waits, bounded, for it.
ProgramRun RunProgram(const std::vector<std::wstring>& args) {
    std::wstring line = Quoted(ProgramPath());
    for (const auto& arg : args) {
        line += L" " + Quoted(arg);
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        ADD_FAILURE() << "CreatePipe: " << GetLastError();
        return {~DWORD{0}, {}};
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    CloseHandle(writeEnd);
    ProgramRun run{~DWORD{0}, {}};
    if (!started) {
        ADD_FAILURE() << "CreateProcessW: " << GetLastError();
        CloseHandle(readEnd);
        return run;
    }
    // Read until the program closes its end; it ends on its own, or the wait below fails.
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        run.out.append(buffer, got);
    }
    CloseHandle(readEnd);
    if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the program did not end";
        TerminateProcess(process.hProcess, 1);
    }
    GetExitCodeProcess(process.hProcess, &run.code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return run;
}

std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

class WidePathTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        dir_ = fs::temp_directory_path() / (L"verdanthos 更新 Müller-" + std::to_wstring(random()) +
                                            L"-" + std::to_wstring(random()));
        fs::create_directories(dir_);
        file_ = dir_ / L"Verdanthos_固件ü.led";
        scenario_ = dir_ / L"场景ß.json";
        record_ = dir_ / L"记录ö.jsonl";
        std::ofstream(file_, std::ios::binary) << sim::ToUpdateText(sim::MakeImage({130, 10, 70}));
        // No wait on the wire: the run is about its paths.
        std::ofstream(scenario_, std::ios::binary)
            << R"({"restart_delay_ms": 20, "frame_latency_us": 0})";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    fs::path dir_;
    fs::path file_;
    fs::path scenario_;
    fs::path record_;
};

TEST_F(WidePathTest, CheckUpdateRecordAndReplayTakeTheFileNamesAsGiven) {
    const ProgramRun checked = RunProgram({L"--check", file_.wstring()});
    EXPECT_EQ(checked.code, 0u) << checked.out;
    // The path comes back whole, in UTF-8.
    EXPECT_NE(checked.out.find(Utf8(file_) + ": 210 bytes in 3 records"), std::string::npos)
        << checked.out;

    const ProgramRun updated =
        RunProgram({L"--simulate", L"--scenario", scenario_.wstring(), file_.wstring()});
    EXPECT_EQ(updated.code, 0u) << updated.out;

    const ProgramRun recorded = RunProgram({L"--simulate", L"--scenario", scenario_.wstring(),
                                            L"--record", record_.wstring(), file_.wstring()});
    EXPECT_EQ(recorded.code, 0u) << recorded.out;
    ASSERT_TRUE(fs::is_regular_file(record_));
    EXPECT_GT(fs::file_size(record_), 0u);

    const ProgramRun replayed =
        RunProgram({L"--simulate", L"--replay", record_.wstring(), file_.wstring()});
    EXPECT_EQ(replayed.code, 0u) << replayed.out;
}

}  // namespace
}  // namespace verdanthos
