#pragma once
// One controller as the system knows it: its database identity, the user's
// name for it, the identification ("mod") bytes it reported, how to reach it,
// and the model-specific parts that read and hold its archives.

#include <cstdint>
#include <memory>
#include <string>

#include "common/exception.h"
#include "common/timestamp.h"
#include "core/connection_settings.h"
#include "core/protocol.h"
#include "core/unit.h"

class configuration;
class event_log;
class trend_groups;
class statistics;

// The parts a model family creates for a device; a null pointer means the
// family has no such part.
struct device_parts {
    std::shared_ptr<configuration> config;
    std::shared_ptr<event_log> events;
    std::shared_ptr<event_log> system_events;
    std::shared_ptr<trend_groups> trends;
    std::shared_ptr<statistics> stats;
};

class device : public unit {
public:
    // Each error carries a copy of the mod bytes it concerns.
    class invalid_mod : public exception {
    public:
        explicit invalid_mod(byte_vector mod);
        byte_vector mod;
    };
    class different_mod : public exception {
    public:
        explicit different_mod(byte_vector mod);
        byte_vector mod;
    };
    class unsupported_version : public exception {
    public:
        explicit unsupported_version(const std::wstring& version_text);
    };

    explicit device(std::int64_t id = 0);
    // A copy gets fresh, empty parts of the same model; only configurations
    // that are fixed or built from the mod bytes are copied.
    device(const device& o);
    // Takes the source's parts; the source is left without parts.
    device(device&& o) noexcept;
    // Refused with different_mod (the target unchanged) when the target
    // already holds other mod bytes.
    device& operator=(const device& o);
    device& operator=(device&& o) noexcept;
    ~device() override;

    // Tree node: kind 0; children are the trend_groups part, then the
    // statistics part, each when present.
    std::int32_t kind() const override { return 0; }
    std::size_t child_count() const override;
    const unit& child(std::size_t i) const override;
    unit& child(std::size_t i) override;
    std::wstring name() const override { return name_; }

    // Equal when the stored identity, name, mod and connection are equal.
    bool operator==(const device& o) const;

    void set_name(std::wstring n) { name_ = std::move(n); }
    const byte_vector& mod() const { return mod_; }
    const connection_settings& connection() const { return connection_; }
    // Stores the settings; the serial number comes from a dump-file name
    // "EEPR<4 or 5 digits>.DAT", else 0.
    void set_connection(const connection_settings& settings);

    // The model factory: normalises the bytes, creates the family's parts
    // and links them. Without force, a device that already has a model
    // refuses other bytes with different_mod.
    void set_mod(const byte_vector& mod, bool force);

    // The first mod byte, 0 without a mod.
    std::uint8_t mod_letter() const { return mod_.empty() ? 0 : mod_[0]; }
    // Firmware version bytes; invalid_mod when the mod is too short for them.
    std::uint8_t version_major() const;
    std::uint8_t version_minor() const;
    std::wstring model_name() const;

    // What the model offers.
    bool supports_dat_file() const;
    bool supports_tcp() const;
    bool has_event_codes() const;
    bool has_system_event_log() const;
    bool plain_trend_layout() const;
    std::uint32_t flash_data_offset() const;
    std::uint32_t trend_table_row_size() const;

    // A packed 4-byte controller date-time; the year width depends on the mod letter.
    timestamp decode_time(const std::uint8_t* bytes) const;
    // The same with a hundredths-of-a-second byte that follows it in the record.
    timestamp decode_time(const std::uint8_t* bytes, std::uint8_t hundredths) const;

    // Shared copies of the parts, empty when the model has none.
    std::shared_ptr<configuration> get_configuration() const { return parts_.config; }
    std::shared_ptr<event_log> get_event_log() const { return parts_.events; }
    std::shared_ptr<event_log> get_system_event_log() const { return parts_.system_events; }
    std::shared_ptr<trend_groups> get_trend_groups() const { return parts_.trends; }
    std::shared_ptr<statistics> get_statistics() const { return parts_.stats; }

    std::int64_t id = 0;
    // The device number from a dump-file name; 0 when there is none.
    std::uint32_t serial_number = 0;

private:
    void take_parts(device& from);
    void adopt_parts();
    void release_parts();
    void copy_fixed_configuration(const device& from);

    std::wstring name_;
    byte_vector mod_;
    connection_settings connection_;
    device_parts parts_;
};

// The devices of the open archive file: the root of the project tree.
class device_list : public unit_list<device> {
public:
    std::wstring name() const override { return L"device_list"; }
    // The device with that database id, appended (empty) when there is none.
    device& add(std::int64_t id);
    // Erases the device with that id; an unknown id changes nothing.
    void remove(std::int64_t id);
};

inline std::int64_t item_key(const device& d) { return d.id; }
