// The shared control library is made of whole layer archives; this is the one source of its own it needs.
