// What the window says about a finished job, in the current language (the [Ext] texts), from
// the job's own report: why the file did not end "Complete", what was written and what else
// the job noted. The job's own words (the system's, such as "No space left on device") are
// English; the category texts before them are translated. GUI thread only.
#pragma once

#include <QString>

#include "app/job/extract_job.h"

// One file's end as the worker reports it, with what the run knows about its folders.
struct TJobEnd {
  int Result = ResultFailed;
  TJobReport Report;
  QString Source;        // the PDF's full name
  QString OutputFolder;  // where its images go
  QString FolderError;   // why OutputFolder could not be made; empty when it was
  QString Notice;        // why the file got another folder than its own; empty when it did not
};

struct TRowReport {
  QString Reason;  // why the file failed, for the status bar; empty when it did not
  QString Text;    // the row's tool tip: the notice, the reason, the images written, the notes
};

TRowReport ReportJob(const TJobEnd& end);
