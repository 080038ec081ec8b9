// The note-ons of the automatic modes, run by the MIDI worker inside its note
// handling: the consonance path (the note starts at the A4 offset and the
// whole chord is then solved), the variant choice that gives a newly struck
// pitch class its Groven variant, and the Groven path's pitch.
#pragma once

namespace talm {

class Engine;

// Completes a note-on in a consonance mode: channel, bend, note-on, record,
// "on" event, then the consonance retune of every sounding note. With no
// member channel free the key is dropped: nothing is sent, stored or posted.
// `input` is the worker's number of the input the key came from.
void consonance_note_on(Engine& engine, int note, int velocity, int input);

// Leaves a variant for the note's pitch class in the variant cache: the
// cached one, or the selector's choice against the sounding notes.
void choose_variant(Engine& engine, int note);

// The Groven path: the bend (equal to the shown cents, A4 offset included)
// of a note about to start, choosing its class's variant if none is cached.
double groven_bend_cents(Engine& engine, int note);

}  // namespace talm
