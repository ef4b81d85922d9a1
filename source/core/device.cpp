#include "core/device.h"

#include <algorithm>
#include <type_traits>

#include "core/configuration.h"
#include "core/encodings.h"
#include "core/event_log.h"
#include "core/model.h"
#include "core/statistics.h"
#include "core/trend.h"

device::invalid_mod::invalid_mod(byte_vector m)
    : exception(L"Недопустимая модификация контроллера"), mod(std::move(m)) {}

device::different_mod::different_mod(byte_vector m)
    : exception(L"Тип контроллера отличается от того, что в базе"), mod(std::move(m)) {}

device::unsupported_version::unsupported_version(const std::wstring& version_text)
    : exception(L"Неподдерживаемая версия контроллера %s", version_text) {}

namespace {

// Models whose configuration is fixed or built from the mod bytes: a copy of
// the device keeps it, since nothing would read it again.
bool configuration_is_fixed(const byte_vector& mod) {
    if (mod.empty()) return false;
    switch (mod[0]) {
    case 0x86:
    case 'R': return true;
    case 'q': return orvan300::is_processor(mod);
    case 'T': return !orvan_tesk15::matches_mod(mod) && !orvan_velt_tesk::matches_mod(mod);
    default: return false;
    }
}

// The 'q' and 'T' controllers report a firmware update in mod bytes 3 and 4;
// the same module (bytes 0-2 and 5) keeps the bytes it was stored with.
bool same_module(const byte_vector& stored, const byte_vector& offered) {
    if (stored.size() < 6 || offered.size() < 6) return false;
    if (stored[0] != 'q' && stored[0] != 'T') return false;
    return std::equal(stored.begin(), stored.begin() + 3, offered.begin()) && stored[5] == offered[5];
}

// The device number of a dump-file name: "eepr(\d{4,5}).dat" searched
// case-insensitively as a regular expression would (leftmost match, five
// digits tried before four, "." any character but a line end); 0 without one.
std::uint32_t dump_file_number(const std::string& name) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    auto word_at = [&](std::size_t i, const char* w) {
        for (; *w; ++w, ++i)
            if (i >= name.size() || lower(name[i]) != *w) return false;
        return true;
    };
    auto digit_at = [&](std::size_t i) { return i < name.size() && name[i] >= '0' && name[i] <= '9'; };
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (!word_at(i, "eepr")) continue;
        const std::size_t first = i + 4;
        std::size_t digits = 0;
        while (digits < 5 && digit_at(first + digits)) ++digits;
        for (; digits >= 4; --digits) {
            const std::size_t any = first + digits;
            if (any < name.size() && name[any] != '\n' && name[any] != '\r' && word_at(any + 1, "dat"))
                return static_cast<std::uint32_t>(std::stoul(name.substr(first, digits)));
        }
    }
    return 0;
}

template <class Part>
void apply(part_action a, std::shared_ptr<Part>& current, std::shared_ptr<Part>& fresh) {
    if (a == part_action::created) current = std::move(fresh);
    else if (a == part_action::cleared) current.reset();
}

}  // namespace

device::device(std::int64_t id_) : id(id_) {}

device::device(const device& o)
    : unit(o), id(o.id), serial_number(o.serial_number), name_(o.name_), connection_(o.connection_) {
    set_mod(o.mod_, false);
    copy_fixed_configuration(o);
}

device::device(device&& o) noexcept
    : unit(o), id(o.id), serial_number(o.serial_number), name_(std::move(o.name_)), mod_(std::move(o.mod_)),
      connection_(std::move(o.connection_)) {
    take_parts(o);
}

device& device::operator=(const device& o) {
    if (this == &o) return *this;
    // The model check comes first, so a refused assignment changes nothing.
    set_mod(o.mod_, false);
    id = o.id;
    name_ = o.name_;
    serial_number = o.serial_number;
    connection_ = o.connection_;
    copy_fixed_configuration(o);
    return *this;
}

device& device::operator=(device&& o) noexcept {
    if (this == &o) return *this;
    id = o.id;
    name_ = std::move(o.name_);
    serial_number = o.serial_number;
    connection_ = std::move(o.connection_);
    mod_ = std::move(o.mod_);
    release_parts();
    take_parts(o);
    return *this;
}

device::~device() { release_parts(); }

void device::take_parts(device& from) {
    parts_ = std::move(from.parts_);
    from.parts_ = device_parts{};
    adopt_parts();
    link_children();
}

// Every part names the device that holds it now.
void device::adopt_parts() {
    if (parts_.config) parts_.config->set_owner(this);
    if (parts_.events) parts_.events->set_owner(this);
    if (parts_.system_events) parts_.system_events->set_owner(this);
    if (parts_.trends) parts_.trends->set_owner(this);
    if (parts_.stats) parts_.stats->set_owner(this);
}

// A part that a view still shares must not name a device that is gone.
void device::release_parts() {
    auto release = [this](auto& part) {
        if (!part) return;
        if (part->owner == this) part->set_owner(nullptr);
        if constexpr (std::is_base_of_v<unit, std::remove_reference_t<decltype(*part)>>)
            if (part->parent == this) part->parent = nullptr;
        part.reset();
    };
    release(parts_.stats);
    release(parts_.trends);
    release(parts_.system_events);
    release(parts_.events);
    release(parts_.config);
}

void device::copy_fixed_configuration(const device& from) {
    if (configuration_is_fixed(mod_) && parts_.config && from.parts_.config)
        parts_.config->assign(*from.parts_.config);
}

bool device::operator==(const device& o) const {
    return id == o.id && name_ == o.name_ && mod_ == o.mod_ && serial_number == o.serial_number &&
           connection_ == o.connection_;
}

std::size_t device::child_count() const { return (parts_.trends ? 1 : 0) + (parts_.stats ? 1 : 0); }

unit& device::child(std::size_t i) {
    unit* children[2];
    std::size_t n = 0;
    if (parts_.trends) children[n++] = parts_.trends.get();
    if (parts_.stats) children[n++] = parts_.stats.get();
    if (i >= n) throw std::out_of_range("device children");
    return *children[i];
}

const unit& device::child(std::size_t i) const { return const_cast<device*>(this)->child(i); }

void device::set_connection(const connection_settings& settings) {
    connection_ = settings;
    // Archives written on Windows keep backslash paths: either separator ends a folder name.
    const std::string path = settings.dat_file.string();
    const std::size_t slash = path.find_last_of("/\\");
    serial_number = dump_file_number(slash == std::string::npos ? path : path.substr(slash + 1));
}

void device::set_mod(const byte_vector& offered, bool force) {
    if (offered == mod_) return;
    if (!mod_.empty() && same_module(mod_, offered)) return;
    if (offered.empty()) throw invalid_mod(offered);

    byte_vector n = normalise_mod(offered);
    if (!mod_.empty() && !force) {
        if (n != mod_) throw different_mod(n);
        return;
    }
    const std::optional<part_plan> plan = factory_plan(n);
    if (!plan) throw invalid_mod(n);

    // Some configurations are built from the mod, so the family sees the new
    // bytes; on a failure the device gets its old ones back.
    device_parts fresh;
    byte_vector old = std::exchange(mod_, std::move(n));
    try {
        if (parts_creator create = family_parts_creator(plan->family)) create(*this, fresh);
    } catch (...) {
        mod_ = std::move(old);
        throw;
    }
    apply(plan->config, parts_.config, fresh.config);
    apply(plan->events, parts_.events, fresh.events);
    apply(plan->system_events, parts_.system_events, fresh.system_events);
    apply(plan->trends, parts_.trends, fresh.trends);
    apply(plan->stats, parts_.stats, fresh.stats);
    adopt_parts();
    link_children();
}

timestamp device::decode_time(const std::uint8_t* bytes) const { return decode_packed_time(bytes, mod_letter()); }

timestamp device::decode_time(const std::uint8_t* bytes, std::uint8_t hundredths) const {
    return add_hundredths(decode_time(bytes), hundredths);
}

device& device_list::add(std::int64_t id) {
    if (device* d = find(id)) return *d;
    items.push_back(device(id));
    link_child(items.size() - 1);
    return items.back();
}

void device_list::remove(std::int64_t id) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].id != id) continue;
        item_list<device>::remove(i);
        relink();
        return;
    }
}
