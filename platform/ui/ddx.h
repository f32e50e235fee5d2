#pragma once
// Dialog data exchange: copies between a window's members and its controls.
#include "platform/core/cstring.h"

class CWnd;

class CDataExchange {
public:
    CDataExchange(CWnd* dlgWnd, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dlgWnd) {}

    BOOL m_bSaveAndValidate;  // TRUE: controls to members
    CWnd* m_pDlgWnd;
};

// Control nIDC's text and value; an absent control leaves both alone.
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
// Makes control the permanent window object of control nIDC, once.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& control);
