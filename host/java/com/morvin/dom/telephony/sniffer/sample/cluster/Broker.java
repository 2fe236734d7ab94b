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

/**
 * Opens connections to a broker that is given by a URI: amqp://USER:PASSWORD@HOST:PORT/VHOST, or amqps:// over TLS. Any
 * thread may call any method.
 */
final class Broker {
  /** The name of an exchange, followed by the number of its generation; see packaging/rabbitmq. */
  static final String EXCHANGE = "voip-calls.";
  /** The suffix of the exchange that exists after all queues of the generation are bound. */
  static final String READY = ".ready";

  private static final int HEARTBEAT_SECONDS = 10;
  private static final int TIMEOUT_MILLIS = 10_000;

  private final ConnectionFactory factory = new ConnectionFactory();
  private final String name;

  Broker(URI uri, String role) throws IOException {
    try {
      factory.setUri(uri);
      if (uri.getScheme().equals("amqps")) {
        factory.useSslProtocol(SSLContext.getDefault());  // the default of the library trusts any certificate
      }
    } catch (GeneralSecurityException | java.net.URISyntaxException | IllegalArgumentException e) {
      throw new IOException("not the address of a broker: " + e.getMessage()
          + "; it has the form amqp://USER:PASSWORD@HOST:PORT", e);
    }
    // Only this program knows which messages a broken connection has lost, so it connects again itself.
    factory.setAutomaticRecoveryEnabled(false);
    factory.setTopologyRecoveryEnabled(false);
    factory.setRequestedHeartbeat(HEARTBEAT_SECONDS);
    factory.setConnectionTimeout(TIMEOUT_MILLIS);
    factory.setHandshakeTimeout(TIMEOUT_MILLIS);
    factory.setShutdownTimeout(TIMEOUT_MILLIS);
    factory.getClientProperties().put("connection_name", "voip-sniffer " + role);
    name = "the broker at " + factory.getHost() + ":" + factory.getPort();
  }

  /** Returns the address without the password, for messages to the operator. */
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

  /** Returns the cause of a failure, for messages to the operator. */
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
