#pragma once
// Texts cross between the framework's byte strings and Qt as UTF-8.
#include <QString>

#include "platform/core/cstring.h"

inline QString AfxToQt(const char* text) { return QString::fromUtf8(text ? text : ""); }
inline QString AfxToQt(const CString& text) { return QString::fromStdString(text.str()); }
inline CString AfxFromQt(const QString& text) { return CString(text.toStdString()); }
