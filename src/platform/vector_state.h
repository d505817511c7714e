#pragma once

namespace velunor::VectorState {

// Clears the upper halves of the processor's wide vector registers on x86-64
// processors that have them (nothing elsewhere). While code that used them has
// left them set, every older-style vector instruction that follows on the
// thread pays a transition penalty: the string routines SQLite calls for each
// row of a long walk ran twice as slow on the database thread.
void clearUpperHalves();

} // namespace velunor::VectorState
