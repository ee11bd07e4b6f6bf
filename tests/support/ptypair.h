#pragma once
// A raw pseudo-terminal pair: the code under test opens slavePath(), the
// test plays the device on the master side.

#include <cstdint>
#include <string>
#include <vector>

namespace kt9test {

class PtyPair {
public:
    /// With keepSlaveOpen the pair holds a slave descriptor of its own, so the
    /// master never sees a hang-up while the code under test has the port closed.
    explicit PtyPair(bool keepSlaveOpen = true);
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool valid() const { return m_master >= 0; }
    const std::string& slavePath() const { return m_slavePath; }
    int masterFd() const { return m_master; }

    /// Writes everything (waits while the pty is full, up to timeoutMs).
    bool write(const std::vector<uint8_t>& bytes, int timeoutMs = 2000);
    /// Reads until `size` bytes came or timeoutMs passed; returns what came.
    std::vector<uint8_t> read(size_t size, int timeoutMs = 2000);
    /// Everything readable now, without waiting.
    std::vector<uint8_t> drain();
    /// Closes the master: the slave path vanishes and the other side hangs up.
    void closeMaster();
    void closeSlave();

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
};

} // namespace kt9test
