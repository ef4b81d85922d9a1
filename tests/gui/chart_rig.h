#pragma once
// The chart's tests: a real archive with one device whose trends are written
// through the trend store, and a small window that hosts a chart and stands
// in for the trends view (the chart's owner).

#include <QColor>
#include <QCoreApplication>
#include <QScrollBar>
#include <QWidget>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/device.h"
#include "core/trend.h"
#include "database/database.h"
#include "gui/views/chart_view.h"
#include "gui/views/trend_serie.h"
#include "harness/archive.h"

struct trend_spec {
    std::wstring name;
    duration period = duration(0, 0, 0, 1);
    float low = 0;
    float high = 100;
    std::wstring eu = L"°C";
    bool discrete = false;
};

// Opens a fresh archive with one device; closes it at the end.
class chart_archive {
public:
    chart_archive() {
        database& db = database::instance();
        db.close();
        db.create(folder / "chart.tdb", nullptr);
        device_ = db.add_device(L"Котельная");
        device_->set_mod(byte_vector{'V', 1, 1, 'B', 0, 0, 0}, true);
        db.write_device(*device_);
    }
    ~chart_archive() { database::instance().close(); }

    trend_groups& trends() { return *device_->get_trend_groups(); }
    device& owner() { return *device_; }

    // A trend record, stored; its samples follow with store().
    trend_record& add_trend(const trend_spec& spec) {
        trend_groups& part = trends();
        trend_record r(device_, 0);
        r.info.num = static_cast<std::int32_t>(part.records.size());
        r.info.active = true;
        r.info.period = spec.period;
        r.info.length = duration(30, 0, 0, 0);
        r.info.low = spec.low;
        r.info.high = spec.high;
        r.info.discrete = spec.discrete;
        r.info.name = spec.name;
        r.info.eu = spec.eu;
        part.records.items.push_back(r);
        part.reset_groups();
        database::instance().write_trend_groups(part);
        return part.records.items.back();
    }
    void store(trend_record& r, const std::vector<trend_sample>& samples) {
        database::instance().write_trend_page(r, samples.data(), static_cast<int>(samples.size()));
    }
    // One series per record, in record order, coloured as given.
    trend_serie_list series(const std::vector<QColor>& colors = {}) {
        trend_serie_list list;
        trend_groups& part = trends();
        for (std::size_t i = 0; i < part.records.size(); ++i) {
            const trend_record& r = part.records[i];
            if (i < colors.size()) part.colors.set_color(-1, static_cast<std::uint32_t>(r.info.num), colors[i], true);
            list.series.emplace_back(&r, static_cast<int>(i), -1, &part.colors);
        }
        list.store_full_range();
        return list;
    }

    test_folder folder;

private:
    device* device_ = nullptr;
};

// The chart's owner, as the trends view will be.
class chart_host : public QWidget, public chart_owner {
public:
    chart_host() : chart(new chart_view(this, *this)) {
        resize(1000, 600);
        show();
        set_viewport(800, 400);
    }

    const trend_serie_list& chart_series() const override { return list; }
    void push_history() override { ++history; }
    void show_legend_value(std::size_t i, const trend_sample* s) override {
        legend.emplace_back(i, s ? std::optional<trend_sample>(*s) : std::nullopt);
    }

    // Gives the chart a viewport of exactly that size.
    void set_viewport(int w, int h) {
        chart->resize(w + 100, h + 100);
        QCoreApplication::processEvents();
        const QSize frame = chart->size() - chart->viewport()->size();
        chart->resize(QSize(w, h) + frame);
        QCoreApplication::processEvents();
    }

    // Shows the list at that value scale, or with the value axis fitting the plot height.
    void show_list(trend_serie_list l, double seconds_per_column, double value_per_row = 0) {
        list = std::move(l);
        chart->set_time_scale(seconds_per_column);
        chart->render(false);
        chart->set_value_scale(value_per_row > 0 ? value_per_row : chart->fit_value_scale());
        chart->render(true);
    }

    QImage image() const { return chart->image().toImage().convertToFormat(QImage::Format_RGB32); }

    trend_serie_list list;
    int history = 0;
    std::vector<std::pair<std::size_t, std::optional<trend_sample>>> legend;
    chart_view* chart;
};

// Samples from a time on, one per step, with the values given.
inline std::vector<trend_sample> samples_from(timestamp t, duration step, const std::vector<float>& values) {
    std::vector<trend_sample> s;
    for (float v : values) {
        s.push_back({t, v});
        t += step;
    }
    return s;
}
