// Filing and stage moves under SIGKILL: `lumora invoke --lines` files the sheets of a watch folder
// and moves items pending → queue → completed, and is killed at a random moment; the stages are
// then listed in a random order (each listing repairs what the kill left in its stage) and every
// sheet must be exactly once either in the watch folder or a complete item (its PDF and a record
// that names it). Run on one volume and
// across volumes (the watch folder and the queue stage on tmpfs mounts, the rest on the disk).
//
// LUMORA_KILL_ROUNDS sets the kills per volume layout (default 60, a few seconds); the figures are
// printed at the end of each run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/dispatcher.hpp"
#include "host/record_crypto.hpp"
#include "host/scan_folders.hpp"
#include "host/test_dir.hpp"
#include "host/tmpfs_mount.hpp"

namespace lumora::host {
namespace {

namespace fs = std::filesystem;
using testing::TmpfsMount;
using nlohmann::json;
using testing::TempDir;

int rounds() {
    const char* value = std::getenv("LUMORA_KILL_ROUNDS");
    return value && std::atoi(value) > 0 ? std::atoi(value) : 60;
}

std::string lumora_binary() {
    const char* build = std::getenv("LUMORA_BUILD_DIR");
    return std::string(build ? build : ".") + "/lumora";
}

// Starts `lumora invoke --lines`, feeds it `lines` and kills it after `kill_after` unless it ended
// first. True when the kill landed (the process was still running).
bool run_and_kill(const std::vector<std::string>& lines, std::chrono::microseconds kill_after,
                  std::chrono::microseconds& took) {
    int to_child[2];
    if (::pipe(to_child) != 0) return false;
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(to_child[0], 0);
        ::close(to_child[0]);
        ::close(to_child[1]);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        const std::string binary = lumora_binary();
        ::execl(binary.c_str(), binary.c_str(), "invoke", "--lines", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(to_child[0]);
    std::string input;
    for (const auto& line : lines) input += line + "\n";
    for (std::size_t done = 0; done < input.size();) {
        const ssize_t n = ::write(to_child[1], input.data() + done, input.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(to_child[1]);
    bool killed = false;
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, WNOHANG) == pid) break;
        if (std::chrono::steady_clock::now() - started >= kill_after) {
            killed = ::kill(pid, SIGKILL) == 0;
            ::waitpid(pid, &status, 0);
            killed = killed && WIFSIGNALED(status);
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    return killed;
}

std::string first_line(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    std::getline(in, line);
    return line;
}

struct Figures {
    int kills = 0;             // kills that landed while the process ran
    int repaired_states = 0;   // half-done filings and moves found after a kill
    int sheets = 0;
    int filed = 0;             // sheets that reached completed
    int lost = 0;
    int twice = 0;
    int stray = 0;             // work files and folders without their record after the last repair
};

class KillLoop {
public:
    KillLoop(const fs::path& watch, const fs::path& output) : watch_(watch), output_(output) {}

    void add_sheets(int count, std::mt19937& random) {
        for (int i = 0; i < count; ++i) {
            const int id = next_id_++;
            // Sizes from 64 KiB to 2 MiB, so that copies across volumes take a while.
            std::string bytes = "sheet-" + std::to_string(id) + "\n";
            bytes.resize(std::uniform_int_distribution<std::size_t>(64 << 10, 2 << 20)(random), 'p');
            testing::write_file((watch_ / ("scan-" + std::to_string(id) + ".pdf")).string(), bytes);
            ids_.insert("sheet-" + std::to_string(id));
        }
    }

    // The commands of one round: file every PDF of the watch folder, accept every pending item,
    // complete every queued one.
    std::vector<std::string> commands(int round) {
        std::vector<std::string> lines;
        for (const auto& entry : fs::directory_iterator(watch_)) {
            const std::string name = entry.path().filename().string();
            if (!has_pdf_extension(name)) continue;
            json args = {{"pdfPath", entry.path().string()}, {"outputFolder", output_.string()},
                         {"decision", "pending"}, {"resultJson", json{{"sheet", first_line(entry.path())}}.dump()},
                         {"windowShortName", "W"}, {"formatShortName", "F"}, {"scannedAt", "r" + std::to_string(round)}};
            lines.push_back(json{{"command", "finalize_scan"}, {"args", args}}.dump());
        }
        for (const auto& [stage, command] : {std::pair{"pending", "move_pending_item"},
                                             std::pair{"queue", "move_queue_item_to_completed"}}) {
            for (const auto& stem : stems_in(stage)) {
                json args = {{"outputFolder", output_.string()}, {"stem", stem}, {"windowShortName", "W"},
                             {"formatShortName", "F"}};
                if (std::string(stage) == "pending") args["decision"] = "accept";
                lines.push_back(json{{"command", command}, {"args", args}}.dump());
            }
        }
        return lines;
    }

    // Work files a kill left, before the repair.
    int half_done() const {
        int count = 0;
        for (const auto& entry : fs::recursive_directory_iterator(output_)) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".bkl.filing") || name == "filing-source" || name == "filing-copy.part" ||
                name == "moving-from" || name.ends_with(".bkl.moving") || name.starts_with("moved-to-")) {
                ++count;
            }
        }
        return count;
    }

    // Lists every stage (the repair), in a random order, and checks every sheet. Each stage is
    // repaired by its own listing: right after it, the stage holds no folder without its record,
    // whichever other stage a half-done move shares it with and whether that one is listed yet.
    void repair_and_check(Dispatcher& dispatcher, Figures& figures, std::mt19937& random) {
        std::vector<std::string> stages(std::begin(kStages), std::end(kStages));
        std::shuffle(stages.begin(), stages.end(), random);
        for (const auto& stage : stages) {
            auto listed = dispatcher.call_and_wait("list_folder_items", {{"outputFolder", output_.string()}, {"folder", stage},
                                                                          {"windowShortName", "W"}, {"formatShortName", "F"}});
            ASSERT_TRUE(listed.ok()) << listed.error();
            const fs::path folder = stage_folder(output_.string(), stage, "W", "F");
            if (!fs::exists(folder)) continue;
            for (const auto& item : fs::directory_iterator(folder)) {
                const std::string stem = item.path().filename().string();
                if (fs::is_empty(item.path()) || fs::exists(item.path() / (stem + ".bkl"))) continue;
                ++figures.stray;
                ADD_FAILURE() << "a folder without its record right after its stage was listed: " << item.path();
            }
        }
        std::map<std::string, int> seen;
        for (const auto& entry : fs::directory_iterator(watch_)) {
            const std::string name = entry.path().filename().string();
            if (has_pdf_extension(name)) ++seen[first_line(entry.path())];
            else ++figures.stray;  // a PDF still hidden for a copy
        }
        int completed = 0;
        for (const char* stage : kStages) {
            const fs::path folder = stage_folder(output_.string(), stage, "W", "F");
            if (!fs::exists(folder)) continue;
            for (const auto& item : fs::directory_iterator(folder)) {
                const std::string stem = item.path().filename().string();
                const fs::path pdf = item.path() / (stem + ".pdf");
                const fs::path record = item.path() / (stem + ".bkl");
                if (fs::is_empty(item.path())) continue;  // made just before the kill: removed once a minute old
                if (!fs::exists(record)) {
                    ++figures.stray;
                    std::string content;
                    for (const auto& file : fs::directory_iterator(item.path())) content += " " + file.path().filename().string();
                    ADD_FAILURE() << "a folder without its record: " << item.path() << " holding" << content;
                    continue;
                }
                if (!fs::exists(pdf)) {
                    ++figures.stray;
                    ADD_FAILURE() << "a record without its PDF: " << item.path();
                    continue;
                }
                const std::string sheet = first_line(pdf);
                auto text = open_record(testing::read_file(record.string()));
                if (!text.ok()) {
                    ++figures.stray;
                    ADD_FAILURE() << "a record that does not open: " << item.path() << ": " << text.error();
                    continue;
                }
                EXPECT_EQ(json::parse(*text)["sheet"], sheet) << "record and PDF of different sheets in " << item.path();
                ++seen[sheet];
                if (std::string(stage) == "completed") ++completed;
                for (const auto& file : fs::directory_iterator(item.path())) {
                    const std::string name = file.path().filename().string();
                    if (name != stem + ".pdf" && name != stem + ".bkl") {
                        ++figures.stray;
                        ADD_FAILURE() << "a work file left: " << file.path();
                    }
                }
            }
        }
        figures.sheets = static_cast<int>(ids_.size());
        figures.filed = completed;
        figures.lost = figures.twice = 0;
        for (const auto& id : ids_) {
            const int count = seen.count(id) ? seen[id] : 0;
            if (count == 0) ++figures.lost;
            if (count > 1) ++figures.twice;
            EXPECT_EQ(count, 1) << id;
        }
    }

private:
    std::vector<std::string> stems_in(const char* stage) const {
        std::vector<std::string> stems;
        const fs::path folder = stage_folder(output_.string(), stage, "W", "F");
        if (!fs::exists(folder)) return stems;
        for (const auto& item : fs::directory_iterator(folder)) stems.push_back(item.path().filename().string());
        return stems;
    }

    fs::path watch_, output_;
    int next_id_ = 1;
    std::set<std::string> ids_;
};

void run_loop(const fs::path& watch, const fs::path& output, const char* layout) {
    ::signal(SIGPIPE, SIG_IGN);  // a child killed before it read its input
    // The children's data folder (station settings: record passphrase, output modes) is an empty one
    // of the test's, not the data folder of whoever runs it: the children seal records with the
    // defaults this process opens them with.
    ::setenv("XDG_DATA_HOME", (output.parent_path() / "data").c_str(), 1);
    ASSERT_EQ(::access(lumora_binary().c_str(), X_OK), 0) << lumora_binary() << " (set LUMORA_BUILD_DIR)";
    ManagedState state;
    NullEventSink events;
    Dispatcher dispatcher(state, events);
    KillLoop loop(watch, output);
    std::mt19937 random(std::random_device{}());
    Figures figures;
    // Rounds alternate: one runs to its end (and times a round's work), the next is killed at a
    // random moment of a round of the same work (3 sheets filed, 3 accepted, 3 completed). A kill
    // aimed past the end of a round that ran faster than the timed one lands on no process; under
    // load that is one kill in two at times, so the rounds are bounded far above what the kills need.
    std::chrono::microseconds full_run(20000);
    std::int64_t full_runs_us = 0;
    int full_rounds = 0;
    const int wanted = rounds();
    int round = 0;
    while (figures.kills < wanted && round < wanted * 10) {
        ++round;
        loop.add_sheets(3, random);
        const auto lines = loop.commands(round);
        const bool drain = round % 2 == 1;
        const auto kill_after = drain ? std::chrono::microseconds(std::int64_t(60) * 1000 * 1000)
                                      : std::chrono::microseconds(std::uniform_int_distribution<std::int64_t>(
                                            0, full_run.count() * 11 / 10)(random));
        std::chrono::microseconds took{};
        if (run_and_kill(lines, kill_after, took)) {
            ++figures.kills;
            figures.repaired_states += loop.half_done();
        } else if (drain) {
            full_run = took;
            full_runs_us += took.count();
            ++full_rounds;
        }
        figures.stray = 0;  // what this round's check finds
        loop.repair_and_check(dispatcher, figures, random);
        if (::testing::Test::HasFatalFailure()) break;
    }
    std::printf("[kill loop] %s: a round's work takes %.1f ms (process start included)\n", layout,
                full_rounds ? double(full_runs_us) / full_rounds / 1000.0 : 0.0);
    std::printf("[kill loop] %s: %d kills in %d rounds, %d half-done states repaired, %d sheets, %d completed, "
                "%d lost, %d filed twice, %d work files left\n",
                layout, figures.kills, round, figures.repaired_states, figures.sheets, figures.filed, figures.lost,
                figures.twice, figures.stray);
    EXPECT_GE(figures.kills, wanted);
    EXPECT_EQ(figures.lost, 0);
    EXPECT_EQ(figures.twice, 0);
    EXPECT_EQ(figures.stray, 0);
}

TEST(KillLoop, OneVolume) {
    TempDir dir;
    fs::create_directories(dir.path() / "watch");
    fs::create_directories(dir.path() / "out");
    run_loop(dir.path() / "watch", dir.path() / "out", "one volume");
}

TEST(KillLoop, AcrossVolumes) {
    TempDir dir;
    TmpfsMount scanner(dir.path() / "watch");
    TmpfsMount queue(dir.path() / "out/queue");
    if (!scanner.mounted() || !queue.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs CAP_SYS_ADMIN)";
    run_loop(dir.path() / "watch", dir.path() / "out", "across volumes");
}

}  // namespace
}  // namespace lumora::host
