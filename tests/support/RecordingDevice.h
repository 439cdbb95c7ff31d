#pragma once

// A paint device of any resolution that keeps what is drawn on it instead of making pixels:
// every run of text with its place, and whether the painter's clip lets it show. Text is laid
// out with the device's own font metrics, as on a printer of that resolution.

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QTextItem>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class RecordingDevice;

//! One run of text as the painter handed it to the device, in device pixels.
struct DrawnText {
    QString text;
    QPointF baseline;    // left end of the baseline
    QRectF box;          // ascent above the baseline to descent below it, the run's width
    QRectF clip;         // the painter's clip when it was drawn (the device's page without one)
    bool shown = false;  // the box lies inside the clip (a device pixel of rounding allowed)
};

//! A drawn line: the runs that share one baseline, left to right, a space between runs that
//! do not touch.
struct DrawnLine {
    QString text;
    double baseline = 0;
    bool shown = true;  // every run of it shown
};

class RecordingEngine : public QPaintEngine {
public:
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    Type type() const override { return QPaintEngine::User; }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {
    }
    void drawRects(const QRectF*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}

    void drawTextItem(const QPointF& p, const QTextItem& ti) override {
        const QTransform t = painter()->transform();
        DrawnText d;
        d.text = ti.text();
        d.baseline = t.map(p);
        d.box =
            t.mapRect(QRectF(p.x(), p.y() - ti.ascent(), ti.width(), ti.ascent() + ti.descent()));
        d.clip = painter()->hasClipping() ? t.mapRect(painter()->clipBoundingRect()) : m_page;
        const QRectF room = d.clip.adjusted(-1, -1, 1, 1);
        d.shown = room.contains(d.box) || (d.box.width() == 0 && room.contains(d.baseline));
        m_drawn.push_back(std::move(d));
    }

    std::vector<DrawnText> m_drawn;
    QRectF m_page;
};

//! Pages of `widthMm` x `heightMm` at `dpi` pixels per inch; what was drawn stays until
//! clear().
class RecordingDevice : public QPaintDevice {
public:
    RecordingDevice(double dpi, double widthMm, double heightMm)
        : m_dpi(dpi), m_widthMm(widthMm), m_heightMm(heightMm) {
        m_engine.m_page = QRectF(0, 0, pixels(widthMm), pixels(heightMm));
    }
    ~RecordingDevice() override = default;

    QPaintEngine* paintEngine() const override { return &m_engine; }
    const std::vector<DrawnText>& drawn() const { return m_engine.m_drawn; }
    void clear() { m_engine.m_drawn.clear(); }

    //! The runs grouped into lines, top to bottom and left to right.
    std::vector<DrawnLine> lines() const {
        std::vector<DrawnText> runs = drawn();
        std::stable_sort(runs.begin(), runs.end(), [](const DrawnText& a, const DrawnText& b) {
            return std::fabs(a.baseline.y() - b.baseline.y()) > 0.5
                       ? a.baseline.y() < b.baseline.y()
                       : a.baseline.x() < b.baseline.x();
        });
        std::vector<DrawnLine> out;
        double right = 0;
        for (const DrawnText& r : runs) {
            if (out.empty() || std::fabs(out.back().baseline - r.baseline.y()) > 0.5) {
                out.push_back({r.text, r.baseline.y(), r.shown});
            } else {
                // Runs apart are texts side by side; touching ones, pieces of one text.
                if (r.box.left() > right + 1) out.back().text += ' ';
                out.back().text += r.text;
                out.back().shown = out.back().shown && r.shown;
            }
            right = r.box.right();
        }
        return out;
    }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
            case PdmWidth:
                return static_cast<int>(std::ceil(pixels(m_widthMm)));
            case PdmHeight:
                return static_cast<int>(std::ceil(pixels(m_heightMm)));
            case PdmWidthMM:
                return static_cast<int>(std::lround(m_widthMm));
            case PdmHeightMM:
                return static_cast<int>(std::lround(m_heightMm));
            case PdmNumColors:
                return 2;
            case PdmDepth:
                return 1;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return static_cast<int>(std::lround(m_dpi));
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return static_cast<int>(devicePixelRatioFScale());
            default:
                return QPaintDevice::metric(m);
        }
    }

private:
    double pixels(double mm) const { return mm / 25.4 * m_dpi; }

    double m_dpi, m_widthMm, m_heightMm;
    mutable RecordingEngine m_engine;
};

}  // namespace testsupport
