// emitter
