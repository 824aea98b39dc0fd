/*
 * Turns the command line into Options. Flags set the common faults and the service settings,
 * --camera and --config collect key=value specs, and --count adds numbered cameras. Cameras are
 * built only after every argument is read, so --offline after --camera still reaches that camera.
 * Each camera starts from the common faults, a tone chosen by its index and the default
 * recordings, and its spec is applied on top, so spec keys override command-line faults. Each clip
 * file is loaded once per path and shared.
 */
#include "options.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

namespace camsim {
namespace {

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, sep))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

bool toInt(const std::string& text, long long low, long long high, long long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    // Base 0 accepts 0x hex and leading-zero octal, so "0x1F" is 31 and "010" is 8. Any trailing
    // character rejects the text.
    long long v = std::strtoll(text.c_str(), &end, 0);
    if (*end != '\0' || v < low || v > high) return false;
    out = v;
    return true;
}

bool toFlag(const std::string& text, bool& out) {
    if (text == "1" || text == "on" || text == "yes") return out = true, true;
    if (text == "0" || text == "off" || text == "no") return out = false, true;
    return false;
}

bool toSize(const std::string& text, Size& out) {
    unsigned w = 0, h = 0;
    char extra = 0;
    // A third conversion means text after the height, so "640x360p" is rejected just as "640" is.
    if (std::sscanf(text.c_str(), "%ux%u%c", &w, &h, &extra) != 2) return false;
    // Even sizes keep the chroma planes whole; the frame number row needs 40 columns of at least 4 pixels.
    if (w < 160 || h < 64 || w > 1920 || h > 1088 || w % 2 || h % 2) return false;
    out = Size{int(w), int(h)};
    return true;
}

bool setRecordings(const std::string& value, CameraConfig& c, std::string& error) {
    if (value == "default") {
        c.card.recordings = defaultRecordings(std::time(nullptr));
        return true;
    }
    // The list is cleared first, so "none" leaves no recordings and a list replaces the defaults
    // instead of adding to them.
    c.card.recordings.clear();
    if (value == "none") return true;
    for (const std::string& item : split(value, ';')) {
        auto r = parseRecording(item);
        if (!r)
            return error = "bad recording '" + item + "' (want YYYYMMDD-HHMMSS-SECONDS-plan|alarm)", false;
        c.card.recordings.push_back(*r);
    }
    return true;
}

// A UID pattern has exactly one %d (with an optional zero-padded width) and no other conversion.
bool validUidPattern(const std::string& p) {
    int conversions = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        if (p[i] != '%') continue;
        size_t j = i + 1;
        // Digits are a width such as %06d. A flag, a second % or any letter but d makes the
        // pattern invalid, so %% is refused.
        while (j < p.size() && std::isdigit(static_cast<unsigned char>(p[j])))
            ++j;
        if (j >= p.size() || p[j] != 'd') return false;
        ++conversions;
        i = j;
    }
    return conversions == 1;
}

} // namespace

bool applyFault(Faults& f, const std::string& name, const std::string& value, std::string& error) {
    long long n = 0;
    bool flag = false;
    if (name == "drop_after") {
        // The limit is 0 to 86400 seconds.
        if (!toInt(value, 0, 86400, n)) return error = "drop_after wants seconds", false;
        f.dropAfterSeconds = int(n);
    } else if (name == "offline" || name == "talk_busy" || name == "refuse_login" || name == "garbage") {
        if (!toFlag(value, flag)) return error = name + " wants 0 or 1", false;
        (name == "offline"        ? f.offline
         : name == "talk_busy"    ? f.talkBusy
         : name == "refuse_login" ? f.refuseLogin
                                  : f.garbage) = flag;
    } else if (name == "delay") { // CODE:MS[;CODE:MS]; MS 0 removes the delay
        // delay=32:500;48:0 sets 500 ms for code 32 and removes the delay for code 48. Codes range
        // over 0..0xFFFF.
        for (const std::string& item : split(value, ';')) {
            auto colon = item.find(':');
            long long code = 0, ms = 0;
            if (colon == std::string::npos || !toInt(item.substr(0, colon), 0, 0xFFFF, code) ||
                !toInt(item.substr(colon + 1), 0, 60000, ms))
                return error = "delay wants CODE:MS", false;
            if (ms == 0)
                f.delayMs.erase(uint32_t(code));
            else
                f.delayMs[uint32_t(code)] = int(ms);
        }
    } else if (name == "withhold" || name == "answer") { // withhold CODE[;CODE], answer CODE[;CODE]
        for (const std::string& item : split(value, ';')) {
            if (!toInt(item, 0, 0xFFFF, n)) return error = name + " wants command codes", false;
            // answer removes codes from the withhold set, so it undoes an earlier withhold for
            // those codes.
            if (name == "withhold")
                f.withhold.insert(uint32_t(n));
            else
                f.withhold.erase(uint32_t(n));
        }
    } else {
        return error = "unknown fault '" + name + "'", false;
    }
    return true;
}

bool applyCameraSpec(const std::string& spec, CameraConfig& c, std::string& error) {
    for (const std::string& pair : split(spec, ',')) {
        auto eq = pair.find('=');
        if (eq == std::string::npos) return error = "'" + pair + "' is not key=value", false;
        std::string key = pair.substr(0, eq), value = pair.substr(eq + 1);
        long long n = 0;
        if (key == "uid") {
            // The uid and the password each take 1 to 31 characters.
            if (value.empty() || value.size() > 31) return error = "uid wants 1 to 31 characters", false;
            c.uid = value;
        } else if (key == "password") {
            if (value.empty() || value.size() > 31) return error = "password wants 1 to 31 characters", false;
            c.password = value;
        } else if (key == "name") {
            c.name = value;
        } else if (key == "hd" || key == "sd" || key == "smooth") {
            if (!toSize(value, key == "hd" ? c.hd : key == "sd" ? c.sd : c.smooth))
                return error = key + " wants WIDTHxHEIGHT (even, 160x64 to 1920x1088)", false;
        } else if (key == "clip") {
            c.clipPath = value;
        } else if (key == "tone") {
            if (!toInt(value, 50, 3900, n)) return error = "tone wants 50 to 3900 Hz", false;
            c.toneHz = int(n);
        } else if (key == "record_mode" || key == "motion") {
            // record_mode and motion both take -1000..1000.
            if (!toInt(value, -1000, 1000, n)) return error = key + " wants a number", false;
            (key == "motion" ? c.motion : c.recordMode) = int32_t(n);
        } else if (key == "card") { // 0: no card; otherwise what the storage reply reports
            if (!toInt(value, -1, 0x7FFFFFFF, n)) return error = "card wants a number", false;
            // Both 0 and -1 mean no card. Any other value is kept as the indicator, and the
            // indicator is left unchanged when there is no card.
            c.card.present = n != 0 && n != -1;
            if (c.card.present) c.card.indicator = int32_t(n);
        } else if (key == "recordings") {
            if (!setRecordings(value, c, error)) return false;
        } else if (!applyFault(c.faults, key, value, error)) {
            return false;
        }
    }
    return true;
}

std::string usageText() {
    return R"(usage: camsim [options]
Simulated cameras on the P2P service, for tests, benchmarks and the demo.
Cameras:
  --camera SPEC        one camera (repeatable); SPEC is key=value,key=value,...
  --config FILE        one SPEC per line (# starts a comment)
  --count N            N more cameras, UIDs from --uid-pattern (default PELO-%06d-SIMCM)
  --uid-pattern P      printf pattern with one %d, counting from 1
  --password P         password of the --count cameras (default admin)
  --clip FILE          clip=FILE for the --count cameras
SPEC keys: uid, password, name, hd=WxH, sd=WxH, smooth=WxH, tone=HZ, record_mode=N,
  motion=N, card=N (0 = no card), clip=FILE (an Annex-B H.264 file looped as the live video
  at every quality; the live-start reply still gives the hd/sd/smooth size), recordings=default|none|YYYYMMDD-HHMMSS-SECONDS-plan|alarm;...
  and the faults: drop_after=SECONDS, offline=0|1, talk_busy=0|1, refuse_login=0|1,
  garbage=0|1, delay=CODE:MS;..., withhold=CODE;...
Faults for every camera: --drop-after S, --offline, --talk-busy, --refuse-login, --garbage,
  --delay CODE:MS, --withhold CODE
Service:
  --server STRING      P2P server string (default: PELORIN_P2P_INIT_0 or the built-in one)
  --events FILE        append one JSON line per thing a viewer did
  --lan ADDR:PORT|off  LAN search responder (default loopback:18523: any address, loopback
                       senders only; port 0 picks one)
  --control PATH       UNIX socket taking lines "UID|* FAULT VALUE" at run time
  -h, --help           print this help and exit
  --version            print the version and exit
)";
}

std::optional<Options> parseOptions(int argc, char** argv, std::string& error) {
    Options o;
    Faults common;
    std::vector<std::string> specs;
    long long count = 0;
    std::string pattern = "PELO-%06d-SIMCM", password = "admin", countClip;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            // The comma expression records the error and returns no value, so the caller returns
            // at once.
            if (i + 1 >= argc) return error = arg + " wants a value", std::nullopt;
            return std::string(argv[++i]);
        };
        std::optional<std::string> v;
        // These four flags take no value. The loop continues before value() can consume the next
        // argument, and each flag sets its common fault to 1.
        if (arg == "--offline" || arg == "--talk-busy" || arg == "--refuse-login" || arg == "--garbage") {
            std::string name = arg.substr(2);
            for (char& ch : name)
                ch = ch == '-' ? '_' : ch;
            applyFault(common, name, "1", error);
            continue;
        }
        // The usage text comes back as the error.
        if (arg == "--help" || arg == "-h") return error = usageText(), std::nullopt;
        if (!(v = value())) return std::nullopt;
        if (arg == "--camera") {
            specs.push_back(*v);
        } else if (arg == "--config") {
            std::ifstream in(*v);
            if (!in) return error = "cannot read " + *v, std::nullopt;
            std::string line;
            while (std::getline(in, line)) {
                // Everything after # is dropped, then trailing spaces and CR. Leading spaces stay.
                auto hash = line.find('#');
                if (hash != std::string::npos) line.erase(hash);
                while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
                    line.pop_back();
                if (!line.empty()) specs.push_back(line);
            }
        } else if (arg == "--count") {
            // The count takes 0 to 1000.
            if (!toInt(*v, 0, 1000, count)) return error = "--count wants 0 to 1000", std::nullopt;
        } else if (arg == "--uid-pattern") {
            if (!validUidPattern(*v))
                return error = "--uid-pattern wants one %d and no other %", std::nullopt;
            pattern = *v;
        } else if (arg == "--password") {
            password = *v;
        } else if (arg == "--clip") {
            countClip = *v;
        } else if (arg == "--drop-after" || arg == "--delay" || arg == "--withhold") {
            std::string name = arg.substr(2);
            for (char& ch : name)
                ch = ch == '-' ? '_' : ch;
            if (!applyFault(common, name, *v, error)) return std::nullopt;
        } else if (arg == "--server") {
            o.server = *v;
        } else if (arg == "--events") {
            o.eventsPath = *v;
        } else if (arg == "--lan") {
            if (*v == "off") {
                o.lanSearch = false;
                continue;
            }
            // The last colon splits the text, so only the part after it must be a port. Port 0
            // lets start pick one.
            auto colon = v->rfind(':');
            long long port = 0;
            if (colon == std::string::npos || !toInt(v->substr(colon + 1), 0, 65535, port))
                return error = "--lan wants ADDR:PORT or off", std::nullopt;
            o.lanAddress = v->substr(0, colon);
            o.lanPort = int(port);
        } else if (arg == "--control") {
            o.controlPath = *v;
        } else {
            return error = "unknown option " + arg + "\n" + usageText(), std::nullopt;
        }
    }
    time_t now = std::time(nullptr);
    // Every camera's default recordings are built from the same now.
    auto fresh = [&](int index) {
        CameraConfig c;
        c.faults = common;
        c.toneHz = toneForCamera(index);
        c.card.recordings = defaultRecordings(now);
        return c;
    };
    for (const std::string& spec : specs) {
        // The index is the number of cameras so far, so tones are numbered across spec cameras
        // first, then --count cameras.
        CameraConfig c = fresh(int(o.cameras.size()));
        if (!applyCameraSpec(spec, c, error)) return std::nullopt;
        // A spec must give a uid, and the name defaults to it.
        if (c.uid.empty()) return error = "camera without uid: " + spec, std::nullopt;
        if (c.name.empty()) c.name = c.uid;
        o.cameras.push_back(c);
    }
    for (long long n = 1; n <= count; ++n) {
        CameraConfig c = fresh(int(o.cameras.size()));
        char uid[64];
        // validUidPattern accepts only patterns with one %d and no other conversion, so one int
        // argument fills them: "PELO-%06d-SIMCM" and n = 7 give PELO-000007-SIMCM.
        std::snprintf(uid, sizeof uid, pattern.c_str(), int(n));
        // Going through the spec path applies the same uid and password length limits to numbered
        // cameras.
        if (!applyCameraSpec("uid=" + std::string(uid) + ",password=" + password, c, error))
            return std::nullopt;
        c.name = "Camera " + std::to_string(n);
        // --clip applies to numbered cameras only. Spec cameras keep their own clip= key.
        c.clipPath = countClip;
        o.cameras.push_back(c);
    }
    // Each file is read once, however many cameras loop it.
    std::map<std::string, std::shared_ptr<const Clip>> clips;
    for (CameraConfig& c : o.cameras) {
        if (c.clipPath.empty()) continue;
        // There is one map entry per path. A failed load returns with the loader's error in error.
        auto& clip = clips[c.clipPath];
        if (!clip && !(clip = loadClip(c.clipPath, error))) return std::nullopt;
        c.clip = clip;
    }
    // The check comes after all cameras are built, so --count 0 without any --camera is an error.
    if (o.cameras.empty()) return error = "no cameras given\n" + usageText(), std::nullopt;
    return o;
}

} // namespace camsim
