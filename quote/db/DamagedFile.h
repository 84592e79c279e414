// What is kept of a damaged database file before the database layer removes
// a database in it and creates it again empty: an exact copy of the file
// beside it, and the records that can still be read, salvaged into dump text
// (byte-value form, as db5.3_load and CDBUpgrader::loadFromFile read it).
#pragma once

#include <db_cxx.h>

#include <string>

namespace VKN::VKNChunk {

struct DamagedFileCopy {
  std::string copy;          // file + ".damaged-" + local date and time ("-2", "-3" ... when taken)
  std::string dump;          // copy + ".dump"
  std::string salvageFault;  // how the salvage ended early; empty when it ran to its end
};

// Copies the database file `file` aside and salvages its readable records
// (in a child process, DbFileCheck.h); answers an earlier copy instead when
// one holds exactly the same bytes. Raises CCreateWritableFileFailException
// when the copy or the dump cannot be written (no partial copy is left); a
// file too damaged to salvage, or one whose salvage crashes, still gets its
// copy and a dump of what could be read.
DamagedFileCopy keepDamagedFileAside(const std::string& file);

// Makes the database file `file` (named `fileName` in the environment of
// `dbEnv`, and open nowhere) again from the salvage `kept` made of it: the
// records are loaded into a new file, the damaged one is removed from the
// environment and the new one takes its place. Records the salvage could not
// place in a database ("__OTHER__") go into `databaseName`, the one whose
// header was lost. Said on standard output. False, with the file left as it
// was, when the new file cannot be made.
bool rebuildFromSalvage(DbEnv& dbEnv, const std::string& file, const std::string& fileName,
                        const std::string& databaseName, const DamagedFileCopy& kept);

// Copies `file` aside under a free name of the same form → that name.
// Raises CCreateWritableFileFailException (no partial copy is left).
std::string keepCopyAside(const std::string& file);

}  // namespace VKN::VKNChunk
