// The texts of --help around the list of options.
#pragma once

namespace verdanthos::cli {

inline constexpr const char* kHelpDescription =
    "Writes new firmware into the Verdanthos USB MIDI sound module.";

inline constexpr const char* kHelpFooter =
    "Exit codes:\n"
    "  0    updated (or --check, --list: all well)\n"
    "  2    bad arguments or scenario file, or options that exclude each other\n"
    "  3    update file refused (cannot be read, misnamed, a checksum fails)\n"
    "  4    no module found\n"
    "  5    the module stopped answering, or left during the update\n"
    "  6    the module refused to open for the update, or rejected a record\n"
    "  7    the module did not come back in its loader after restarting\n"
    "  8    a module is there but may not be opened (see the udev rule)\n"
    "  9    --replay: the run wrote a frame its recording does not have, or stopped before\n"
    "       the recording's last frame\n"
    "  10   another update (another process, window or user) holds the module; nothing\n"
    "       was sent to it\n"
    "  130  interrupted (Ctrl-C, SIGTERM, SIGHUP): the record under way is finished and the\n"
    "       module closed; run the same command again to finish. A second interrupt ends\n"
    "       at once.\n"
    "\n"
    "--json writes one object per line; \"event\" is one of:\n"
    "  log       text, time (HH:MM:SS or null), device\n"
    "  progress  percent, record (records accepted), bytes (bytes accepted), device\n"
    "  state     state (scanning, awaiting-restart, resuming, downloading), device\n"
    "  record    number, offset, size, attempt, status (null: no answer), device (with -v)\n"
    "  message   text, device (what the window shows in a box)\n"
    "  result    outcome, exit_code, device, duration (seconds)\n"
    "\n"
    "Examples:\n"
    "  verdanthos-update-cli Verdanthos_v2.led\n"
    "  verdanthos-update-cli --wait 30 --json Verdanthos_v2.led > run.jsonl\n"
    "  verdanthos-update-cli --check Verdanthos_v2.led\n"
    "  verdanthos-update-cli --list --vid 0xF0E1 --pid 0x5A01\n"
    "  verdanthos-update-cli --all Verdanthos_v2.led\n"
    "  verdanthos-update-cli --simulate --modules 3 --all Verdanthos_v2.led\n"
    "  verdanthos-update-cli --record run.jsonl Verdanthos_v2.led\n"
    "  verdanthos-update-cli --simulate --replay run.jsonl Verdanthos_v2.led";

}  // namespace verdanthos::cli
