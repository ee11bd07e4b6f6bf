#pragma once
// kt9-flash's exit codes: one per outcome, so a script can act on the number.

namespace kt9flash {

enum ExitCode {
    kExitOk = 0,
    kExitFailed = 1, ///< an outcome none of the others names
    kExitUsage = 2,
    kExitBadFile = 3,
    kExitNoDevice = 4,
    kExitPortRefused = 5, ///< the port cannot be opened, or the assistant or another flasher holds it
    kExitRefused = 6,     ///< the device refused a packet
    kExitStalled = 7,     ///< the device stopped answering
    kExitVerifyFailed = 8,
    kExitDeviceLost = 9,   ///< the link went away during the transfer
    kExitInterrupted = 10, ///< Ctrl+C or SIGTERM stopped the flash
};

/// A word for the outcome a code stands for, as the summary shows it.
inline const char* outcomeName(int code)
{
    switch (code) {
    case kExitOk: return "success";
    case kExitBadFile: return "bad file";
    case kExitNoDevice: return "no device";
    case kExitPortRefused: return "port refused";
    case kExitRefused: return "refused";
    case kExitStalled: return "stalled";
    case kExitVerifyFailed: return "verify failed";
    case kExitDeviceLost: return "device lost";
    case kExitInterrupted: return "interrupted";
    default: return "failed";
    }
}

} // namespace kt9flash
