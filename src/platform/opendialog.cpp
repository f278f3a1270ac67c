#include "opendialog.h"

bool OpenDialog::Execute(QWidget*)
{
    return false;
}
