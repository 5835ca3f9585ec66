// The three hidden identifier fields: which control each is, and what a refusal says.
#pragma once

#include <string_view>

#include "res/resource.h"
#include "res/strings.h"

namespace verdanthos::ui {

enum class IdField { Vid, Pid, Pvn };

// In the order the fields are filled in and validated.
inline constexpr IdField kIdFields[] = {IdField::Vid, IdField::Pid, IdField::Pvn};

// The field's control in dialog template 102.
constexpr int ControlId(IdField field) {
    switch (field) {
        case IdField::Vid:
            return res::IDC_VID;
        case IdField::Pid:
            return res::IDC_PID;
        case IdField::Pvn:
            return res::IDC_PVN;
    }
    return 0;
}

// The warning a refused field shows.
constexpr std::string_view Warning(IdField field) {
    switch (field) {
        case IdField::Vid:
            return res::kVidWarning;
        case IdField::Pid:
            return res::kPidWarning;
        case IdField::Pvn:
            return res::kPvnWarning;
    }
    return {};
}

}  // namespace verdanthos::ui
