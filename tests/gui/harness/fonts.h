#pragma once
// Checks of drawn text need an installed font that has the text's
// characters: without one Qt draws nothing or empty boxes, and a comparison
// of drawn text, or of its width, would pass without having looked at any.
// Such a check is skipped, saying so.

#include <QFont>
#include <QPainterPath>
#include <QRawFont>
#include <QString>
#include <QTest>
#include <QVector>

// Without a font file Qt's stand-in has no family name and glyphs without
// outlines.
inline bool font_draws(const QFont& font, const QString& text) {
    const QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid() || raw.familyName().isEmpty()) return false;
    for (const QChar c : text) {
        if (c.isSpace()) continue;
        const QVector<quint32> glyphs = raw.glyphIndexesForString(QString(c));
        if (!raw.supportsCharacter(c) || glyphs.isEmpty() || raw.pathForGlyph(glyphs[0]).isEmpty()) return false;
    }
    return true;
}

#define SKIP_WITHOUT_FONT(font, text)                                                                         \
    do {                                                                                                      \
        if (!font_draws(font, text))                                                                          \
            QSKIP(qPrintable(QStringLiteral("no installed font draws \"%1\": drawn text cannot be checked") \
                                 .arg(text)));                                                                \
    } while (false)
