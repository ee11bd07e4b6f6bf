#pragma once
// Command scripts: one frame described field by field (constants, values of
// the device model, the computed length), built and written to the channel.

#include "console/consoletext.h"
#include "debug/singleton.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <cstdint>
#include <mutex>
#include <vector>

namespace kel {

class DevIo;
class DevModel;

class DevScript : public SingletonEx<DevScript> {
public:
    /// Values come from `model` (the program's when null); frames go to
    /// `channel`, or to the current channel when null.
    explicit DevScript(DevModel* model = nullptr, DevIo* channel = nullptr);

    /// Runs the script in the file: false when it cannot be read, the script
    /// fails, or the channel refuses the frame.
    bool runFile(const QString& path);
    /// Builds the frame from script text and writes it to the channel.
    bool runText(const QByteArray& content);
    /// Builds the frame without sending it; false (with the script's error
    /// lines printed) when the script fails.
    bool build(const QByteArray& content, std::vector<uint8_t>& frame);

    /// Byte offsets of the named fields of the last script built.
    QMap<QString, int> offsets() const;

private:
    struct Section {
        std::vector<NumberedLine> lines;
    };
    bool layOut(std::vector<uint8_t>& frame);
    void fill(std::vector<uint8_t>& frame);

    DevModel* m_model;
    DevIo* m_channel;
    // The console thread and the GUI thread (the Internal page) may both run
    // scripts; the state below belongs to one run at a time.
    mutable std::mutex m_lock;
    Section m_head;
    Section m_data;
    Section m_modify;
    QMap<QString, int> m_offsets;
    int m_total = 0;
};

} // namespace kel
