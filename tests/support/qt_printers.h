/*
 * Overloads PrintTo for three Qt types in the global namespace, where Qt's classes live, because
 * GoogleTest finds such overloads by argument-dependent lookup.
 */
#pragma once
// Readable failure messages for Qt's text types.
#include <ostream>

#include <QRect>
#include <QString>
#include <QStringList>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '{' << list.join(QStringLiteral(", ")).toStdString() << '}';
}
inline void PrintTo(const QRect& rect, std::ostream* out) {
    *out << rect.width() << 'x' << rect.height() << " at " << rect.x() << ',' << rect.y();
}
