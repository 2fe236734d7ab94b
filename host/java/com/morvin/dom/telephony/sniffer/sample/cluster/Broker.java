package com.morvin.dom.telephony.sniffer.sample.cluster;

import com.rabbitmq.client.AuthenticationFailureException;
import com.rabbitmq.client.Connection;
import com.rabbitmq.client.ConnectionFactory;
import com.rabbitmq.client.PossibleAuthenticationFailureException;
import com.rabbitmq.client.ShutdownSignalException;
import java.io.IOException;
import java.net.URI;
import java.security.GeneralSecurityException;
import java.util.concurrent.TimeoutException;
import javax.net.ssl.SSLContext;

/** The broker that a URI names: amqp://USER:PASSWORD@HOST:PORT/VHOST, or amqps:// over TLS. */
final class Broker {
  /** What an exchange is called, with the number of its generation behind; see packaging/rabbitmq. */
  static final String EXCHANGE = "voip-calls.";
  /** What the exchange is called, further, that is there when all queues of the generation are bound. */
  static final String READY = ".ready";

  private static final int HEARTBEAT_SECONDS = 10;
  private static final int TIMEOUT_MILLIS = 10_000;

  private final ConnectionFactory factory = new ConnectionFactory();
  private final String name;

  Broker(URI uri, String role) throws IOException {
    try {
      factory.setUri(uri);
      if (uri.getScheme().equals("amqps")) {
        factory.useSslProtocol(SSLContext.getDefault());  // left to itself the library trusts everybody
      }
    } catch (GeneralSecurityException | java.net.URISyntaxException | IllegalArgumentException e) {
      throw new IOException("not the address of a broker: " + e.getMessage()
          + "; it has the form amqp://USER:PASSWORD@HOST:PORT", e);
    }
    // What was under way when a connection broke is known here and not there, so connecting again is done here.
    factory.setAutomaticRecoveryEnabled(false);
    factory.setTopologyRecoveryEnabled(false);
    factory.setRequestedHeartbeat(HEARTBEAT_SECONDS);
    factory.setConnectionTimeout(TIMEOUT_MILLIS);
    factory.setHandshakeTimeout(TIMEOUT_MILLIS);
    factory.setShutdownTimeout(TIMEOUT_MILLIS);
    factory.getClientProperties().put("connection_name", "voip-sniffer " + role);
    name = "the broker at " + factory.getHost() + ":" + factory.getPort();
  }

  /** Without the password, for people. */
  @Override
  public String toString() {
    return name;
  }

  Connection connect() throws IOException {
    try {
      return factory.newConnection();
    } catch (TimeoutException e) {
      throw new IOException("no answer in time", e);
    }
  }

  /** What went wrong, for people. */
  static String reason(Exception e) {
    if (e instanceof AuthenticationFailureException || e instanceof PossibleAuthenticationFailureException) {
      return "it refuses user or password";
    }
    Throwable cause = e;
    while (!(cause instanceof ShutdownSignalException) && cause.getCause() != null) {
      cause = cause.getCause();
    }
    return cause.getMessage() == null ? cause.getClass().getSimpleName() : cause.getMessage();
  }

  static void closeQuietly(Connection connection) {
    if (connection != null) {
      connection.abort(TIMEOUT_MILLIS);
    }
  }
}
