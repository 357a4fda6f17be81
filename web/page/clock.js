// The page's model clock: milliseconds since the page's scripts began, the time base of
// the program's waits, its key stamps and its tones.
export const epoch = performance.now();  // model time 0
export const modelMs = () => performance.now() - epoch;
