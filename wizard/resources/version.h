#pragma once
// The program's version information, the fields a version resource carries.
// The desktop entry repeats the version as X-Gearloft-Version.
#define VER_PRODUCTNAME_STR "Gearloft"
#define VER_FILEDESCRIPTION_STR "Gearloft Patch Wizard"
#define VER_INTERNALNAME_STR "gearloft-patch"
#define VER_FILEVERSION_STR "1.0"
#define VER_PRODUCTVERSION_STR "1.0"
