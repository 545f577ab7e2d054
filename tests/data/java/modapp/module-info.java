/** A module whose descriptor names no main class; its jar's does. */
module app {
}
