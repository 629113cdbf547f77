#pragma once
#include <QString>

namespace kvp::base {

// The filter list of the dialogs that open the site's data files: the directory imports and the restore
// of payments from the daily log ("Справочник банков (bnkseek.dbf);;…;;Файл журнала (*.log)").
QString data_file_filter();
// One entry of that list, 1 to 5, to select when the dialog opens.
QString data_file_filter_entry(int number);

} // namespace kvp::base
