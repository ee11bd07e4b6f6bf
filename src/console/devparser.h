#pragma once
// Command descriptions: for one command identifier, the typed fields of its
// payload. Received frames of a described command are decoded into the
// device model and, with echo on, printed field by field.

#include "debug/singleton.h"
#include "link/devio.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace kel {

class DevModel;

class DevParser : public DevListener, public SingletonEx<DevParser> {
public:
    struct Field {
        int32_t type = 0;
        QString name;
        QString key;
    };
    struct Description {
        std::vector<Field> fields;
        int payloadLength = 0; ///< sum of the field sizes
    };

    /// Decoded values go to `model` (the program's when null).
    explicit DevParser(DevModel* model = nullptr);

    /// Loads a description file; false (with its message) when it cannot be
    /// read or is refused. A refused file leaves the descriptions as they were.
    bool addParser(const QString& path);
    bool addParserText(const QByteArray& content);

    /// Identifier and payload length of every description, by identifier.
    std::map<uint16_t, int> parsers() const;
    /// The description of `commandId`, or null.
    std::shared_ptr<const Description> description(uint16_t commandId) const;
    /// "getparsers": the header line and one line per description.
    void printParsers() const;

    void setEcho(bool on) { m_echo.store(on, std::memory_order_relaxed); }
    bool echo() const { return m_echo.load(std::memory_order_relaxed); }

    void onDevEvent(const DevEvent* event) override;

    /// The most a description may take: a frame's whole payload.
    static constexpr int kMaxPayloadLength = 512 - 30;

private:
    DevModel* m_model;
    std::atomic<bool> m_echo{false};
    // Descriptions are replaced whole: the listener thread takes a reference
    // under the lock and decodes with it after, so a file loaded meanwhile
    // never shows it half a description.
    mutable std::mutex m_lock;
    std::map<uint16_t, std::shared_ptr<const Description>> m_descriptions;
};

} // namespace kel
